// Feeds arbitrary bytes to the parser of the DRM core's lists of clients, as text and through
// the file layer, and checks that both agree, and that a list it takes still takes a row
// printed after it: no bytes before a row can swallow it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "gpu/drm_clients.h"

using voltrim::gpu::DrmClientList;
using voltrim::gpu::DrmClientRow;
using voltrim::gpu::ListRead;

namespace {

bool same(const DrmClientList& a, const DrmClientList& b) {
  if (a.withID != b.withID || a.rows.size() != b.rows.size()) return false;
  for (size_t i = 0; i < a.rows.size(); i++) {
    if (a.rows[i].tgid != b.rows[i].tgid || a.rows[i].id != b.rows[i].id) return false;
  }
  return true;
}

// Through a memory file, as the collector reads a list from debugfs.
ListRead readAsFile(std::string_view text, DrmClientList& out) {
  int fd = ::memfd_create("clients", MFD_CLOEXEC);
  if (fd < 0) return ListRead::missing;
  ListRead got = ListRead::missing;
  if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    std::string buf;
    got = voltrim::gpu::readDrmClients(path, buf, out);
  }
  ::close(fd);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DrmClientList fromText;
  const bool ok = voltrim::gpu::parseDrmClients(text, fromText);
  for (const DrmClientRow& r : fromText.rows) {
    if (ok && r.tgid < 0) __builtin_trap();
  }

  DrmClientList fromFile;
  const ListRead read = readAsFile(text, fromFile);
  if (read != ListRead::missing) {
    if ((read == ListRead::ok) != ok) __builtin_trap();
    if (ok && !same(fromText, fromFile)) __builtin_trap();
  }
  if (!ok) return 0;

  // A row whose command fills more than any column this text can have declared.
  std::string more(text);
  if (!more.empty() && more.back() != '\n') more += '\n';
  more += std::string(size + 21, ' ') + "x 42 128 n y 1000 0";
  more += fromText.withID ? " <unset> 7\n" : "\n";
  DrmClientList longer;
  if (!voltrim::gpu::parseDrmClients(more, longer) ||
      longer.rows.size() != fromText.rows.size() + 1 || longer.rows.back().tgid != 42 ||
      longer.rows.back().id != (fromText.withID ? 7u : 0u)) {
    __builtin_trap();
  }
  return 0;
}
