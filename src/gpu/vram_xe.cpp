#include "gpu/vram_xe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"

namespace voltrim::gpu {

static_assert(_IOWR('d', 0x40, XeDeviceQuery) == kXeIoctlDeviceQuery);

base::Error systemXeIoctl(int fd, unsigned long request, void* arg) {
  for (;;) {
    if (::ioctl(fd, request, arg) == 0) return base::Error();
    // A signal that interrupted the call is no answer; anything else is (a driver that kept
    // saying "again" must not hold the collector forever).
    if (errno != EINTR) return base::Error::FromErrno(errno);
  }
}

int systemOpenRenderNode(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

namespace {

constexpr size_t kSmallReply = kXeRegionsOffset + 16 * sizeof(XeMemRegion);

template <typename T>
T loadAt(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the reply is little-endian, like every host xe runs on
  return v;
}

}  // namespace

VRAMAnswer vramFromReply(const unsigned char* reply, size_t size) {
  VRAMAnswer answer;
  if (size < kXeRegionsOffset) return answer;
  const auto n = loadAt<uint32_t>(reply);
  for (uint64_t i = 0; i < n; i++) {
    const uint64_t start = kXeRegionsOffset + sizeof(XeMemRegion) * i;
    if (size < start + sizeof(XeMemRegion)) break;  // the count claims more than was sent
    const unsigned char* rec = reply + start;
    if (loadAt<uint16_t>(rec + offsetof(XeMemRegion, mem_class)) != kXeMemClassVRAM) continue;
    answer.total = loadAt<uint64_t>(rec + offsetof(XeMemRegion, total_size));
    answer.used = loadAt<uint64_t>(rec + offsetof(XeMemRegion, used));
    answer.ok = true;
  }
  return answer;
}

VRAMAnswer queryVRAM(const std::string& renderNode, const Effects& effects) {
  if (renderNode.empty()) return {};
  base::UniqueFd node(effects.openRenderNode(renderNode));
  if (!node) return {};
  const int fd = node.get();
  XeDeviceQuery q{};
  q.query = kXeQueryMemRegions;
  if (effects.xeIoctl(fd, kXeIoctlDeviceQuery, &q) || q.size == 0) return {};
  const uint32_t size = q.size;
  // A real reply lists a handful of regions and fits on the stack; a larger one is taken
  // whole all the same.
  std::array<unsigned char, kSmallReply> small{};
  std::vector<unsigned char> large;
  unsigned char* reply = small.data();
  if (size > small.size()) {
    large.assign(size, 0);
    reply = large.data();
  }
  q.data = reinterpret_cast<uintptr_t>(reply);
  if (effects.xeIoctl(fd, kXeIoctlDeviceQuery, &q) || size < kXeRegionsOffset) return {};
  return vramFromReply(reply, size);
}

}  // namespace voltrim::gpu
