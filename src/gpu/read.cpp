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

ssize_t preadAll(int fd, char* buf, size_t size, size_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

void trimRight(std::string& s) {
  size_t end = s.find_last_not_of(" \t\n\r");
  s.resize(end == std::string::npos ? 0 : end + 1);
}

template <typename T, typename Parse>
std::optional<T> readNumber(int dirfd, const std::string& path, std::string& scratch, Parse parse) {
  T v;
  if (!readTrimInto(dirfd, path.c_str(), scratch) || !parse(base::TrimSpace(scratch), &v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

bool readFileAt(int dirfd, const char* relpath, std::string& out, size_t maxBytes) {
  out.clear();
  base::UniqueFd fd(::openat(dirfd, relpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return fd && readOpenFile(fd.get(), out, maxBytes);
}

bool readOpenFile(int fd, std::string& out, size_t maxBytes) {
  out.clear();
  // At an offset, so that the kernel makes the text once (read.h says for which files) and a
  // short read is known to be the end without another call.
  char first[kChunk];
  ssize_t n = preadAll(fd, first, sizeof first, 0);
  if (n < 0 || static_cast<size_t>(n) > maxBytes) return false;
  out.assign(first, static_cast<size_t>(n));
  if (static_cast<size_t>(n) < sizeof first) return true;
  // A file that filled the buffer is read on, each read as large as all that came before.
  for (;;) {
    const size_t have = out.size();
    const size_t room = std::min(have, maxBytes + 1 - have);
    out.resize(have + room);
    n = preadAll(fd, out.data() + have, room, have);
    if (n < 0) return false;
    out.resize(have + static_cast<size_t>(n));
    if (out.size() > maxBytes) return false;
    if (static_cast<size_t>(n) < room) return true;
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

std::optional<int64_t> readInt64At(int dirfd, const std::string& path, std::string& scratch) {
  return readNumber<int64_t>(dirfd, path, scratch, base::ParseInt64);
}

std::optional<uint64_t> readUint64At(int dirfd, const std::string& path, std::string& scratch) {
  return readNumber<uint64_t>(dirfd, path, scratch, base::ParseUint64);
}

std::optional<int64_t> readInt64(const std::string& path, std::string& scratch) {
  return readInt64At(AT_FDCWD, path, scratch);
}

std::optional<uint64_t> readUint64(const std::string& path, std::string& scratch) {
  return readUint64At(AT_FDCWD, path, scratch);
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
