#include "gpu/cmdline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"

namespace voltrim::gpu {
namespace {

// The bytes of an UTF-8 sequence its lead byte announces; 1 for anything else.
size_t sequenceLength(unsigned char b) {
  if (b >= 0xc0 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf7) return 4;
  return 1;
}

// The end of s without a last sequence the cut left short.
size_t wholeEnd(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); back++) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    return sequenceLength(b) > back ? s.size() - back : s.size();
  }
  return s.size();
}

}  // namespace

void joinCmdline(std::string_view raw, bool cut, std::string& out) {
  if (cut) raw = raw.substr(0, wholeEnd(raw));
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  out.assign(raw);
  std::replace(out.begin(), out.end(), '\0', ' ');
}

bool readCmdline(int procfd, std::string_view pid, std::string& path, std::string& out) {
  out.clear();
  path.assign(pid).append("/cmdline");
  base::UniqueFd fd(::openat(procfd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  // One byte more than is kept tells whether the command line goes on.
  char buf[kMaxCmdlineBytes + 1];
  size_t have = 0;
  while (have < sizeof buf) {
    const ssize_t n = ::pread(fd.get(), buf + have, sizeof buf - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  const bool cut = have > kMaxCmdlineBytes;
  joinCmdline(std::string_view(buf, std::min(have, kMaxCmdlineBytes)), cut, out);
  return true;
}

}  // namespace voltrim::gpu
