// Starting a child process: one argument vector, file actions and signal set-up, and one
// error style ("running PATH: <reason>") for every program here that runs another.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace voltrim::base {

// How the child's descriptors and signals start out.
class SpawnActions {
 public:
  // The child's descriptor target is a copy of our fd (nothing is done when they are equal).
  SpawnActions& Dup(int fd, int target);
  // The child's descriptor target is the null device, opened with flags.
  SpawnActions& OpenNull(int target, int flags);
  // These signals start at their default action in the child, whatever we do with them.
  SpawnActions& DefaultSignals(std::initializer_list<int> signals);
  // The child starts with this signal mask instead of ours.
  SpawnActions& Mask(const sigset_t& mask);

 private:
  friend std::pair<pid_t, Error> Spawn(const std::string&, const std::vector<std::string>&,
                                       const SpawnActions&);
  struct File {
    int fd;  // -1: the null device
    int target;
    int flags;
  };
  std::vector<File> files_;
  std::vector<int> defaults_;
  std::optional<sigset_t> mask_;
};

// Starts path with the argument vector path followed by args, in our environment and working
// directory. path runs as given: a name without a slash is never looked up, neither in PATH
// nor in the current directory, and fails with "No such file or directory".
std::pair<pid_t, Error> Spawn(const std::string& path, const std::vector<std::string>& args,
                              const SpawnActions& actions = SpawnActions());

// "running PATH: <the cause>", the cause kept reachable.
Error RunError(const std::string& path, const Error& cause);

// Waits for pid to end, retrying interrupted waits; the wait status, or the error of the wait
// as a RunError of path.
std::pair<int, Error> WaitChild(pid_t pid, const std::string& path);

// The exit status of a wait status, or -1 when a signal ended the child.
int ExitCode(int waitStatus);

}  // namespace voltrim::base
