#pragma once

#include <string>

namespace voltrim::gpu {

// Where the kernel trees are mounted; empty means "/sys" and "/proc".
struct Options {
  std::string SysRoot;
  std::string ProcRoot;

  std::string sysRoot() const { return SysRoot.empty() ? "/sys" : SysRoot; }
  std::string procRoot() const { return ProcRoot.empty() ? "/proc" : ProcRoot; }
};

}  // namespace voltrim::gpu
