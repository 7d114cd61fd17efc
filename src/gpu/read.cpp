#include "gpu/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "base/unique_fd.h"

namespace voltrim::gpu {
namespace {

// Attributes are at most a page, so a read of two pages is never filled by one and takes the
// whole file in one call; only a file that fills it is read further.
constexpr size_t kChunk = 8192;

void trimRight(std::string& s) {
  size_t end = s.find_last_not_of(" \t\n\r");
  s.resize(end == std::string::npos ? 0 : end + 1);
}

template <typename T, typename Parse>
std::optional<T> readNumber(const std::string& path, std::string& scratch, Parse parse) {
  T v;
  if (!readTrimInto(AT_FDCWD, path.c_str(), scratch) || !parse(base::TrimSpace(scratch), &v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

bool readFileAt(int dirfd, const char* relpath, std::string& out) {
  out.clear();
  base::UniqueFd fd(::openat(dirfd, relpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  char buf[kChunk];
  for (;;) {
    // At an offset, so that the kernel produces the text once (sysfs and seq_file files are
    // made whole at offset 0) and a short read is known to be the end without another call.
    ssize_t n = ::pread(fd.get(), buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (out.size() + static_cast<size_t>(n) > kMaxAttrBytes) return false;
    out.append(buf, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buf) return true;
  }
}

bool readTrimInto(int dirfd, const char* relpath, std::string& out) {
  if (!readFileAt(dirfd, relpath, out)) return false;
  trimRight(out);
  return true;
}

std::optional<std::string> readTrimAt(int dirfd, const char* relpath) {
  std::string out;
  if (!readTrimInto(dirfd, relpath, out)) return std::nullopt;
  return out;
}

std::optional<std::string> readTrim(const std::string& path) {
  return readTrimAt(AT_FDCWD, path.c_str());
}

std::optional<int64_t> readInt64(const std::string& path, std::string& scratch) {
  return readNumber<int64_t>(path, scratch, base::ParseInt64);
}

std::optional<uint64_t> readUint64(const std::string& path, std::string& scratch) {
  return readNumber<uint64_t>(path, scratch, base::ParseUint64);
}

std::optional<int64_t> readInt64(const std::string& path) {
  std::string scratch;
  return readInt64(path, scratch);
}

std::optional<uint64_t> readUint64(const std::string& path) {
  std::string scratch;
  return readUint64(path, scratch);
}

std::optional<std::vector<std::string>> listDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace voltrim::gpu
