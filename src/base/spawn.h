// Starting a child process: one argument vector, its descriptors, signals, environment and
// process group, and one error style ("running "PATH": <reason>") for every program here that
// runs another.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace voltrim::base {

// How the child starts out. The descriptor steps run in the order they were added.
class SpawnActions {
 public:
  // The child's descriptor target is a copy of our fd (nothing is done when they are equal).
  SpawnActions& Dup(int fd, int target);
  // The child's descriptor target is the file at path, opened with flags.
  SpawnActions& Open(int target, std::string path, int flags);
  // The child's descriptor target is closed.
  SpawnActions& Close(int target);
  // These signals start at their default action in the child, whatever we do with them.
  SpawnActions& DefaultSignals(std::initializer_list<int> signals);
  // The child starts with this signal mask instead of ours.
  SpawnActions& Mask(const sigset_t& mask);
  // The child's environment is exactly these NAME=value entries instead of ours.
  SpawnActions& Env(std::vector<std::string> env);
  // The child leads a process group of its own (its pid is the group's id), so that it and
  // everything it starts can be ended together with kill(-pid, ...), apart from us.
  SpawnActions& OwnProcessGroup();
  // The child gets sig when the thread that started it ends, the end of our whole process
  // included. It follows the thread, not the process: start such a child from a thread that
  // outlives it.
  SpawnActions& DeathSignal(int sig);

  // One descriptor step.
  enum class FileOp { Dup, Open, Close };
  struct File {
    FileOp op;
    int fd;  // for Dup
    int target;
    std::string path;  // for Open
    int flags;         // for Open
  };

 private:
  friend std::pair<pid_t, Error> SpawnArgv(const std::string&, const std::vector<std::string>&,
                                           const SpawnActions&);
  std::vector<File> files_;
  std::vector<int> defaults_;
  std::optional<sigset_t> mask_;
  std::optional<std::vector<std::string>> env_;
  bool own_group_ = false;
  int death_signal_ = 0;
};

// Starts path with the argument vector path followed by args, in our working directory (and
// our environment unless actions give one). path runs as given: a name without a slash is
// never looked up, neither in PATH nor in the current directory, and fails with "No such file
// or directory". Every step that sets the child up is checked: when one fails, the child ends
// before it runs anything and the error names the step.
std::pair<pid_t, Error> Spawn(const std::string& path, const std::vector<std::string>& args,
                              const SpawnActions& actions = SpawnActions());

// The same with the whole argument vector given, its first element included (which may be
// anything, or missing when argv is empty).
std::pair<pid_t, Error> SpawnArgv(const std::string& path, const std::vector<std::string>& argv,
                                  const SpawnActions& actions = SpawnActions());

// "running "PATH": <the cause>", the cause kept reachable.
Error RunError(const std::string& path, const Error& cause);

// Waits for pid to end, retrying interrupted waits; the wait status, or the error of the wait
// as a RunError of path.
std::pair<int, Error> WaitChild(pid_t pid, const std::string& path);

// Whether pid has ended, without blocking and without reaping it: until it is reaped, its pid
// (and so the id of a process group it leads) cannot be given to another process. An
// interrupted look counts as not ended yet. A child that cannot be waited for counts as ended,
// and err, when given, gets the errno of the wait.
bool ChildEnded(pid_t pid, int* err = nullptr);

// A descriptor that becomes readable once pid has ended, for poll; none when the system gives
// no pidfd (then look with ChildEnded on a beat).
UniqueFd OpenPidfd(pid_t pid);

// The exit status of a wait status, or -1 when a signal ended the child.
int ExitCode(int waitStatus);

}  // namespace voltrim::base
