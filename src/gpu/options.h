#pragma once

#include <string>
#include <string_view>

#include "gpu/effects.h"

namespace voltrim::gpu {

// Where the kernel trees are mounted; empty means "/sys" and "/proc".
struct Options {
  std::string SysRoot;
  std::string ProcRoot;
  // Leave runtime-suspended cards asleep: no file of theirs is read while they sleep.
  bool NoWake = false;
  // The clock and the driver calls; tests pass fakes.
  gpu::Effects Effects{};

  std::string sysRoot() const { return SysRoot.empty() ? "/sys" : SysRoot; }
  std::string procRoot() const { return ProcRoot.empty() ? "/proc" : ProcRoot; }
};

// The environment variable that asks for NoWake, and how its value reads: "1", "true" or
// "yes" in any letter case turn it on; anything else, or nothing, leaves it off.
inline constexpr const char* kNoWakeEnv = "VOLTRIM_NO_WAKE";
bool NoWakeRequested(std::string_view value);

}  // namespace voltrim::gpu
