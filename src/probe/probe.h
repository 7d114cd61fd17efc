// Finding the voltrim-probe executable and handing it the whole command line.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Runs path with args and the given descriptors as its standard streams; waits for it.
// path runs as resolved: a bare name is not looked up again and fails to start. The child
// leads a process group of its own and dies with us. Meanwhile SIGTERM, SIGHUP, SIGINT and
// SIGQUIT sent to us are passed on to its group, which then has 2 s to end before it is
// killed; SIGTSTP stops its group and us, SIGCONT continues its group. When it ends, whatever
// it left running in its group is killed.
// Returns (its exit status, none), (-1, none) when a signal ended it, or (1, error) when it
// could not be started or waited for.
std::pair<int, base::Error> Run(const std::string& path, const std::vector<std::string>& args,
                                int stdin_fd, int stdout_fd, int stderr_fd);

}  // namespace voltrim::probe
