// Feeds arbitrary bytes to the fdinfo parser, as text and through the file layer (which
// reads in chunks), and checks that both see the same record.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "gpu/fdinfo.h"

using voltrim::gpu::FdinfoParser;
using voltrim::gpu::fdinfoRec;

namespace {

bool same(const fdinfoRec& a, const fdinfoRec& b) {
  return a.clientID == b.clientID && a.pdev == b.pdev && a.vramBytes == b.vramBytes &&
         a.engines == b.engines && a.isXe == b.isXe && a.hasID == b.hasID;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fdinfoRec fromText = voltrim::gpu::parseFdinfoText(text);

  int fd = ::memfd_create("fdinfo", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    std::vector<char> buf;
    FdinfoParser parser;
    voltrim::gpu::parseFdinfoAt(AT_FDCWD, path, buf, parser);
    if (!same(fromText, parser.Rec())) __builtin_trap();
  }
  ::close(fd);
  return 0;
}
