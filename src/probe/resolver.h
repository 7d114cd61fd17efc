// Finding the voltrim-probe executable: the override, then beside the program, then PATH.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "base/env.h"
#include "base/error.h"

namespace voltrim::probe {

inline constexpr const char* kProbeName = "voltrim-probe";
inline constexpr const char* kProbeCmdVar = "VOLTRIM_PROBE_CMD";

// The inputs of the search, each replaceable; an empty function skips its step.
struct Resolver {
  base::GetenvFunc Getenv;
  std::string SelfDir;
  std::function<base::Error(const std::string&)> Stat;
  std::function<std::pair<std::string, base::Error>(const std::string&)> LookPath;

  // The probe's path: the override, then next to the program, then PATH.
  std::pair<std::string, base::Error> Resolve() const;
};

// A resolver over the real environment, this program's directory and PATH.
Resolver NewResolver();

// Directory of the running executable (symbolic links resolved when possible); "" if unknown.
std::string SelfDir();

// No error when path is a file with at least one execute bit.
base::Error statExecutable(const std::string& path);

// Searches the absolute directories of PATH for an executable file named name.
std::pair<std::string, base::Error> lookPath(const std::string& name);

}  // namespace voltrim::probe
