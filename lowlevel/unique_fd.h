// Owns a file descriptor and closes it on every way out of a scope; a pipe of two of them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lowlevel {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and takes fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Both ends of a pipe, or the errno of the failure to make one.
struct Pipe {
  UniqueFd read, write;
  int err = 0;
};

// A pipe made with pipe2 and the given flags.
inline Pipe MakePipe(int flags) {
  Pipe p;
  int fds[2];
  if (::pipe2(fds, flags) != 0) {
    p.err = errno;
    return p;
  }
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return p;
}

}  // namespace lowlevel
