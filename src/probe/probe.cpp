#include "probe/probe.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "base/env.h"
#include "base/path.h"
#include "base/text.h"

extern char** environ;

namespace voltrim::probe {

using base::Error;

std::string SelfDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  if (char* real = ::realpath(exe.c_str(), nullptr)) {
    exe = real;
    std::free(real);
  }
  return base::DirName(exe);
}

Error statExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return Error::Wrap("stat " + path + ": ", Error::FromErrno(errno));
  }
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) {
    return Error::New(path + " is not executable");
  }
  return Error();
}

std::pair<std::string, Error> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (Error e = statExecutable(name)) return {"", e};
    return {name, Error()};
  }
  // Only absolute directories are searched: an empty or relative entry would run whatever
  // the current directory happens to hold.
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(':', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view dir = path.substr(i, j - i);
    i = j + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = base::JoinPath(dir, name);
    if (!statExecutable(candidate)) return {candidate, Error()};
  }
  return {"", Error::New("exec: " + base::Quote(name) + ": executable file not found in $PATH")};
}

Resolver NewResolver() {
  Resolver r;
  r.Getenv = base::Getenv;
  r.SelfDir = SelfDir();
  r.Stat = statExecutable;
  r.LookPath = lookPath;
  return r;
}

std::pair<std::string, Error> Resolver::Resolve() const {
  if (Getenv) {
    std::string v(base::TrimSpace(Getenv(kProbeCmdVar)));
    if (!v.empty()) {
      if (v.find_first_of(" \t\n") != std::string::npos) {
        return {"", Error::New(std::string(kProbeCmdVar) + "=" + base::Quote(v) +
                               " must be a single executable (no spaces or shell strings)")};
      }
      if (v.find('/') == std::string::npos && LookPath) {
        auto [found, err] = LookPath(v);
        if (!err) return {found, Error()};
      }
      return {v, Error()};
    }
  }
  if (!SelfDir.empty() && Stat) {
    std::string candidate = base::JoinPath(SelfDir, kProbeName);
    if (!Stat(candidate)) return {candidate, Error()};
  }
  if (LookPath) {
    auto [found, err] = LookPath(kProbeName);
    if (!err) return {found, Error()};
  }
  return {"", Error::New(std::string(kProbeName) + " not found (looked at " + kProbeCmdVar +
                         ", alongside the executable, and on PATH; set " + kProbeCmdVar +
                         " to override)")};
}

namespace {

// While the child owns the terminal, an interrupt from the keyboard is the child's to handle:
// its exit status (or the signal that ended it) is what we report.
struct IgnoreTerminalSignals {
  struct sigaction old_int {
  }, old_quit{};
  IgnoreTerminalSignals() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
  }
};

}  // namespace

std::pair<int, Error> Run(const std::string& path, const std::vector<std::string>& args,
                          int stdin_fd, int stdout_fd, int stderr_fd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {stdin_fd, stdout_fd, stderr_fd};
  for (int target = 0; target < 3; target++) {
    if (fds[target] != target) posix_spawn_file_actions_adddup2(&actions, fds[target], target);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  IgnoreTerminalSignals ignore;
  pid_t pid;
  const bool search = path.find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                  : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {1, Error::Wrap("running " + path + ": ", Error::FromErrno(rc))};

  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {1, Error::Wrap("running " + path + ": ", Error::FromErrno(errno))};
  }
  if (WIFSIGNALED(status)) return {-1, Error()};
  return {WEXITSTATUS(status), Error()};
}

}  // namespace voltrim::probe
