#include "probe/probe.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/env.h"
#include "base/path.h"
#include "base/spawn.h"
#include "base/text.h"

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
  const std::string env = base::Getenv("PATH");
  std::string_view path = env;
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

// The child being waited for, for the forwarding handler; 0 when there is none.
std::atomic<pid_t> forward_to{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

void forwardSignal(int sig) {
  const int saved = errno;
  if (const pid_t pid = forward_to.load()) ::kill(pid, sig);
  errno = saved;
}

// While the child runs, a stop request sent to us (SIGTERM from a supervisor, SIGHUP from a
// closed session) is passed on to it, so that it ends and we report how, instead of leaving it
// running without us. An interrupt from the keyboard already reaches the child through the
// terminal: its exit status (or the signal that ended it) is what we report, so we ignore
// SIGINT and SIGQUIT meanwhile. A signal whose disposition was ignored stays ignored.
class ChildSignals {
 public:
  // Blocks the forwarded signals until Forward: one that arrives before the child's pid is
  // known waits instead of being lost.
  ChildSignals() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kForwarded) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &mask_);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_[0]);
    sigaction(SIGQUIT, &ign, &old_[1]);
  }
  ~ChildSignals() {
    StopForwarding();
    for (size_t i = 0; i < kForwarded.size(); i++) {
      if (forwarding_) sigaction(kForwarded[i], &old_[2 + i], nullptr);
    }
    sigaction(SIGINT, &old_[0], nullptr);
    sigaction(SIGQUIT, &old_[1], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // The mask the child starts with: ours from before.
  const sigset_t& ChildMask() const { return mask_; }

  // Passes the forwarded signals on to pid from now on, a pending one included.
  void Forward(pid_t pid) {
    forward_to.store(pid);
    forwarding_ = true;
    for (size_t i = 0; i < kForwarded.size(); i++) {
      struct sigaction fwd {};
      sigaction(kForwarded[i], nullptr, &old_[2 + i]);
      if (old_[2 + i].sa_handler == SIG_IGN) continue;
      fwd.sa_handler = forwardSignal;
      sigemptyset(&fwd.sa_mask);
      fwd.sa_flags = SA_RESTART;
      sigaction(kForwarded[i], &fwd, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  // No more forwarding; a signal that comes now waits until the destructor has put back how
  // it was handled before.
  void StopForwarding() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kForwarded) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    forward_to.store(0);
  }

 private:
  static constexpr std::array<int, 2> kForwarded = {SIGTERM, SIGHUP};
  sigset_t mask_;
  struct sigaction old_[2 + kForwarded.size()]{};
  bool forwarding_ = false;
};

}  // namespace

std::pair<int, Error> Run(const std::string& path, const std::vector<std::string>& args,
                          int stdin_fd, int stdout_fd, int stderr_fd) {
  ChildSignals signals;
  base::SpawnActions actions;
  actions.Dup(stdin_fd, 0).Dup(stdout_fd, 1).Dup(stderr_fd, 2);
  actions.DefaultSignals({SIGINT, SIGQUIT, SIGPIPE}).Mask(signals.ChildMask());
  auto [pid, err] = base::Spawn(path, args, actions);
  if (err) return {1, err};
  signals.Forward(pid);
  // The child is waited for without being reaped first, so that its pid cannot be given to
  // another process while the forwarding handler may still use it.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  signals.StopForwarding();
  auto [status, werr] = base::WaitChild(pid, path);
  if (werr) return {1, werr};
  return {base::ExitCode(status), Error()};
}

}  // namespace voltrim::probe
