// What the native collector asks of the system besides its files: the clocks that stamp a
// collection and a sample, the render-node open and ioctl of the VRAM query, and the user
// database. Carried in Options, each defaulting to the real call, so tests hand a collector
// settable clocks and a fake driver instead of swapping anything a collecting thread reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace voltrim::gpu {

using XeIoctlFunc = std::function<base::Error(int fd, unsigned long request, void* arg)>;
using OpenNodeFunc = std::function<int(const std::string& path)>;
// The name the user database gives a user ID, if any.
using UserNameFunc = std::function<std::optional<std::string>(uint32_t uid)>;

// The ioctl system call, made again when a signal interrupted it.
base::Error systemXeIoctl(int fd, unsigned long request, void* arg);
// Opens the render node read-write and close-on-exec; -1 on failure.
int systemOpenRenderNode(const std::string& path);
// getpwuid_r: the passwd files, or whatever the system's name service configuration says.
std::optional<std::string> systemUserName(uint32_t uid);

struct Effects {
  // When a collection began (CollectedAt), from the wall clock.
  base::WallClockFunc wallNow = std::chrono::system_clock::now;
  // The sample instant: nanoseconds since the Unix epoch, from the wall clock.
  base::ClockFunc nowNS = base::WallNowNS;
  XeIoctlFunc xeIoctl = systemXeIoctl;
  OpenNodeFunc openRenderNode = systemOpenRenderNode;
  UserNameFunc userName = systemUserName;
};

}  // namespace voltrim::gpu
