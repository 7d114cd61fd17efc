// A fake xe driver answering the memory-regions query from a prepared reply.
#pragma once

#include <atomic>
#include <cstring>
#include <vector>

#include "gpu/vram_xe.h"

namespace voltrim::gpu::testing {

struct Region {
  uint16_t memClass;
  uint64_t total;
  uint64_t used;
};

// The reply bytes for the given regions; count overrides the record count when >= 0.
inline std::vector<unsigned char> MemRegionsReply(const std::vector<Region>& regions,
                                                  int64_t count = -1) {
  std::vector<unsigned char> out(kXeRegionsOffset + sizeof(XeMemRegion) * regions.size(), 0);
  const uint32_t n =
      count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(regions.size());
  std::memcpy(out.data(), &n, sizeof n);
  for (size_t i = 0; i < regions.size(); i++) {
    XeMemRegion r{};
    r.mem_class = regions[i].memClass;
    r.instance = static_cast<uint16_t>(i);
    r.total_size = regions[i].total;
    r.used = regions[i].used;
    r.cpu_visible_size = regions[i].total;
    std::memcpy(out.data() + kXeRegionsOffset + sizeof(XeMemRegion) * i, &r, sizeof r);
  }
  return out;
}

struct FakeXe {
  std::vector<unsigned char> reply;
  int failCall = 0;                    // 1 or 2: that call fails with EIO
  int64_t sizeOverride = -1;           // the size the first call reports, when >= 0
  std::atomic<int> calls{0};           // collectors on several threads share one fake
  std::atomic<bool> protocolOK{true};  // every request looked the way the driver expects

  base::Error operator()(int fd, unsigned long request, void* arg) {
    const int call = ++calls;
    auto* q = static_cast<XeDeviceQuery*>(arg);
    if (fd < 0 || request != kXeIoctlDeviceQuery || q->query != kXeQueryMemRegions ||
        q->extensions != 0) {
      protocolOK = false;
    }
    if (failCall == call) return base::Error::FromErrno(EIO);
    if (q->data == 0) {
      if (q->size != 0) protocolOK = false;
      q->size = static_cast<uint32_t>(sizeOverride >= 0 ? sizeOverride : int64_t(reply.size()));
      return {};
    }
    // Writes exactly the size the caller announced, as the driver does.
    std::memcpy(reinterpret_cast<void*>(q->data), reply.data(),
                std::min<size_t>(q->size, reply.size()));
    return {};
  }
};

}  // namespace voltrim::gpu::testing
