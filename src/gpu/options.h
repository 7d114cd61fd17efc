#pragma once

#include <cstdint>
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
  // Look at every descriptor of every process in each collection, even where the cards'
  // lists of clients would let the scan leave most processes out.
  bool FullScan = false;
  // Every card's idle power in milliwatts for the energy account, set by hand
  // (VOLTRIM_IDLE_WATTS, energy/idle.h); -1 learns it.
  int64_t IdleMW = -1;
  // The clock and the driver calls; tests pass fakes.
  gpu::Effects Effects{};

  std::string sysRoot() const { return SysRoot.empty() ? "/sys" : SysRoot; }
  std::string procRoot() const { return ProcRoot.empty() ? "/proc" : ProcRoot; }
};

// The environment variables that ask for NoWake and FullScan, and how their values read: "1",
// "true" or "yes" in any letter case turn it on; anything else, or nothing, leaves it off.
inline constexpr const char* kNoWakeEnv = "VOLTRIM_NO_WAKE";
inline constexpr const char* kFullScanEnv = "VOLTRIM_FULL_SCAN";
bool NoWakeRequested(std::string_view value);
bool FullScanRequested(std::string_view value);

}  // namespace voltrim::gpu
