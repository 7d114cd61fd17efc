// VRAM use and size, asked of the xe driver through its device-query ioctl on the render
// node. The layouts below are the driver's published ones, written out here because the
// build machine's kernel headers may predate the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gpu/effects.h"

namespace voltrim::gpu {

struct XeDeviceQuery {
  uint64_t extensions;
  uint32_t query;
  uint32_t size;
  uint64_t data;
  uint64_t reserved[2];
};
static_assert(sizeof(XeDeviceQuery) == 40);
static_assert(offsetof(XeDeviceQuery, query) == 8);
static_assert(offsetof(XeDeviceQuery, size) == 12);
static_assert(offsetof(XeDeviceQuery, data) == 16);
static_assert(offsetof(XeDeviceQuery, reserved) == 24);

struct XeMemRegion {
  uint16_t mem_class;
  uint16_t instance;
  uint32_t min_page_size;
  uint64_t total_size;
  uint64_t used;
  uint64_t cpu_visible_size;
  uint64_t cpu_visible_used;
  uint64_t reserved[6];
};
static_assert(sizeof(XeMemRegion) == 88);
static_assert(offsetof(XeMemRegion, total_size) == 8);
static_assert(offsetof(XeMemRegion, used) == 16);

// The reply starts with the region count and a pad word, then the records.
inline constexpr size_t kXeRegionsOffset = 8;
inline constexpr uint32_t kXeQueryMemRegions = 1;
inline constexpr uint16_t kXeMemClassVRAM = 1;
// Read-write, type 'd', number 0x40, argument size 40.
inline constexpr unsigned long kXeIoctlDeviceQuery = 0xc0286440UL;

struct VRAMAnswer {
  uint64_t used = 0;
  uint64_t total = 0;
  bool ok = false;
};

// The device-memory region of the card behind the render node; the last one wins when the
// driver lists several, asked through the effects' open and ioctl. Any failure gives
// {0, 0, false}.
VRAMAnswer queryVRAM(const std::string& renderNode, const Effects& effects);

// The device-memory answer read out of a reply buffer of exactly size bytes.
VRAMAnswer vramFromReply(const unsigned char* reply, size_t size);

}  // namespace voltrim::gpu
