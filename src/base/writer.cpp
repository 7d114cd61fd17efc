#include "base/writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace voltrim::base {

namespace {

// Blocks until fd accepts data again. A descriptor in error also counts as ready: the next
// write then reports what went wrong.
int waitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

void FdWriter::Write(std::string_view text) {
  if (err_) return;
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    int errnum = n == 0 ? EIO : errno;  // a write of nothing would only repeat forever
    if (errnum == EINTR) continue;
    if (errnum == EAGAIN || errnum == EWOULDBLOCK) errnum = waitWritable(fd_);
    if (errnum == 0) continue;
    err_ = Error::FromErrno(errnum);
    return;
  }
}

}  // namespace voltrim::base
