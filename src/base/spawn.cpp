#include "base/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace voltrim::base {

SpawnActions& SpawnActions::Dup(int fd, int target) {
  if (fd != target) files_.push_back({fd, target, 0});
  return *this;
}

SpawnActions& SpawnActions::OpenNull(int target, int flags) {
  files_.push_back({-1, target, flags});
  return *this;
}

SpawnActions& SpawnActions::DefaultSignals(std::initializer_list<int> signals) {
  defaults_.insert(defaults_.end(), signals.begin(), signals.end());
  return *this;
}

SpawnActions& SpawnActions::Mask(const sigset_t& mask) {
  mask_ = mask;
  return *this;
}

namespace {

// posix_spawn's two attribute objects, released on every way out.
struct spawnAttrs {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  spawnAttrs() {
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
  }
  ~spawnAttrs() {
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  spawnAttrs(const spawnAttrs&) = delete;
  spawnAttrs& operator=(const spawnAttrs&) = delete;
};

}  // namespace

Error RunError(const std::string& path, const Error& cause) {
  return Error::Wrap("running " + path + ": ", cause);
}

std::pair<pid_t, Error> Spawn(const std::string& path, const std::vector<std::string>& args,
                              const SpawnActions& actions) {
  // execve would take a bare name relative to the current directory.
  if (path.find('/') == std::string::npos) return {-1, RunError(path, Error::FromErrno(ENOENT))};
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  spawnAttrs s;
  for (const auto& f : actions.files_) {
    if (f.fd < 0) {
      posix_spawn_file_actions_addopen(&s.files, f.target, "/dev/null", f.flags, 0);
    } else {
      posix_spawn_file_actions_adddup2(&s.files, f.fd, f.target);
    }
  }
  short flags = 0;
  if (!actions.defaults_.empty()) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : actions.defaults_) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (actions.mask_) {
    posix_spawnattr_setsigmask(&s.attr, &*actions.mask_);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setflags(&s.attr, flags);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &s.files, &s.attr, argv.data(), environ);
  if (rc != 0) return {-1, RunError(path, Error::FromErrno(rc))};
  return {pid, Error()};
}

std::pair<int, Error> WaitChild(pid_t pid, const std::string& path) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {0, RunError(path, Error::FromErrno(errno))};
  }
  return {status, Error()};
}

int ExitCode(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return -1;
}

}  // namespace voltrim::base
