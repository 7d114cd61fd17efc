#include "gpu/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.h"

namespace voltrim::gpu {
namespace {

// Reads everything from fd into out; false on a read error.
bool readAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

void trimRight(std::string& s) {
  size_t end = s.find_last_not_of(" \t\n\r");
  s.resize(end == std::string::npos ? 0 : end + 1);
}

std::optional<std::string> readTrimFd(int fd) {
  if (fd < 0) return std::nullopt;
  std::string out;
  bool ok = readAll(fd, out);
  ::close(fd);
  if (!ok) return std::nullopt;
  trimRight(out);
  return out;
}

}  // namespace

std::optional<std::string> readTrim(const std::string& path) {
  return readTrimFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<std::string> readTrimAt(int dirfd, const char* relpath) {
  return readTrimFd(::openat(dirfd, relpath, O_RDONLY | O_CLOEXEC));
}

std::optional<int64_t> readInt64(const std::string& path) {
  auto text = readTrim(path);
  int64_t v;
  if (!text || !base::ParseInt64(base::TrimSpace(*text), &v)) return std::nullopt;
  return v;
}

std::optional<uint64_t> readUint64(const std::string& path) {
  auto text = readTrim(path);
  uint64_t v;
  if (!text || !base::ParseUint64(base::TrimSpace(*text), &v)) return std::nullopt;
  return v;
}

std::optional<int64_t> timedRead(std::function<std::optional<int64_t>()> read,
                                 std::chrono::nanoseconds timeout,
                                 const std::shared_ptr<std::atomic<bool>>& busy) {
  // The one-slot hand-over between the reader thread and this call; shared, so a late
  // reader delivers into it after this call has gone.
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    std::optional<int64_t> value;
  };
  if (busy->exchange(true)) return std::nullopt;
  auto slot = std::make_shared<Slot>();
  try {
    std::thread([slot, busy, read = std::move(read)] {
      auto v = read();
      std::lock_guard lock(slot->mu);
      slot->value = v;
      slot->ready = true;
      // Cleared before the waiter can see the answer, so its next call may start a read.
      busy->store(false);
      slot->cv.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    busy->store(false);
    return std::nullopt;
  }
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, timeout, [&] { return slot->ready; })) return std::nullopt;
  return slot->value;
}

std::optional<int64_t> readInt64Timeout(const std::string& path, std::chrono::nanoseconds timeout,
                                        const std::shared_ptr<std::atomic<bool>>& busy) {
  return timedRead([path] { return readInt64(path); }, timeout, busy);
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
