#include "base/writer.h"

#include <unistd.h>

#include <cerrno>

namespace voltrim::base {

void FdWriter::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a dead stream: give up on this piece of text
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace voltrim::base
