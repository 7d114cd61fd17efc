#include "probe/probe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/env.h"
#include "base/path.h"
#include "base/spawn.h"
#include "base/text.h"
#include "base/unique_fd.h"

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
    return Error::Wrap("stat " + base::Quote(path) + ": ", Error::FromErrno(errno));
  }
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) {
    return Error::New(base::Quote(path) + " is not executable");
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

// How long a probe may take to end after a stop request was passed on to it.
constexpr auto kStopGrace = std::chrono::seconds(2);
// How often the wait looks at the child when the system gives no pidfd to wait on.
constexpr int kSliceMS = 50;

// The probe's process group while we wait for it, for the forwarding handler; 0 when there is
// none. A stop request sets stop_asked and wakes the waiting thread through wake_fd.
std::atomic<pid_t> forward_to{0};
std::atomic<int> wake_fd{-1};
std::atomic<bool> stop_asked{false};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

void forwardSignal(int sig) {
  const int saved = errno;
  if (const pid_t group = forward_to.load()) {
    ::kill(-group, sig);
    if (sig == SIGTSTP) {
      ::kill(::getpid(), SIGSTOP);  // stopped together, as the terminal would stop one group
    } else if (sig != SIGCONT) {
      stop_asked.store(true);
      const char b = 1;
      [[maybe_unused]] ssize_t w = ::write(wake_fd.load(), &b, 1);
    }
  }
  errno = saved;
}

// The probe runs in a process group of its own, so what the terminal sends our group does not
// reach it. While it runs, the signals that would stop or end it had it stayed in ours are
// passed on to its group: a stop request (SIGTERM from a supervisor, SIGHUP from a closed
// session, SIGINT and SIGQUIT from the keyboard) and job control (SIGTSTP, which stops us as
// well, and SIGCONT). Its exit status, or the signal that ended it, is what we report. A
// signal whose disposition was ignored stays ignored.
class ChildSignals {
 public:
  // Blocks the forwarded signals until Forward: one that arrives before the child's group is
  // known waits instead of being lost.
  ChildSignals() {
    sigset_t block = forwarded();
    pthread_sigmask(SIG_BLOCK, &block, &mask_);
    stop_asked.store(false);
  }
  ~ChildSignals() {
    StopForwarding();
    for (size_t i = 0; i < kForwarded.size(); i++) {
      if (installed_[i]) sigaction(kForwarded[i], &old_[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // The mask the child starts with: ours from before.
  const sigset_t& ChildMask() const { return mask_; }

  // Passes the forwarded signals on to the group from now on, a pending one included; a stop
  // request writes a byte to wake_write.
  void Forward(pid_t group, int wake_write) {
    wake_fd.store(wake_write);
    forward_to.store(group);
    for (size_t i = 0; i < kForwarded.size(); i++) {
      sigaction(kForwarded[i], nullptr, &old_[i]);
      if (old_[i].sa_handler == SIG_IGN) continue;
      struct sigaction fwd {};
      fwd.sa_handler = forwardSignal;
      sigemptyset(&fwd.sa_mask);
      fwd.sa_flags = SA_RESTART;
      installed_[i] = sigaction(kForwarded[i], &fwd, nullptr) == 0;
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  // No more forwarding; a signal that comes now waits until the destructor has put back how
  // it was handled before. A step of this guard, though what it resets is the handler's.
  void StopForwarding() {  // NOLINT(readability-convert-member-functions-to-static)
    sigset_t block = forwarded();
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    forward_to.store(0);
    wake_fd.store(-1);
  }

 private:
  static constexpr std::array<int, 6> kForwarded = {SIGTERM, SIGHUP,  SIGINT,
                                                    SIGQUIT, SIGTSTP, SIGCONT};
  static sigset_t forwarded() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kForwarded) sigaddset(&set, sig);
    return set;
  }
  sigset_t mask_;
  struct sigaction old_[kForwarded.size()]{};
  bool installed_[kForwarded.size()]{};
};

// Waits until the child has ended. Once a stop request has been passed on, its group gets
// kStopGrace to end; then it is killed.
void waitEnded(pid_t pid, int wake_read) {
  const base::UniqueFd pidfd = base::OpenPidfd(pid);
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  bool killed = false;
  while (!base::ChildEnded(pid)) {
    const auto now = std::chrono::steady_clock::now();
    if (stop_asked.load() && !kill_at) kill_at = now + kStopGrace;
    if (kill_at && !killed && now >= *kill_at) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    int timeout = pidfd ? -1 : kSliceMS;
    if (kill_at && !killed) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*kill_at - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    pollfd fds[2] = {{wake_read, POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    ::poll(fds, pidfd ? 2 : 1, timeout);
    char buf[64];
    while (::read(wake_read, buf, sizeof buf) > 0) {
    }
  }
}

}  // namespace

std::pair<int, Error> Run(const std::string& path, const std::vector<std::string>& args,
                          int stdin_fd, int stdout_fd, int stderr_fd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return {1, base::RunError(path, Error::FromErrno(errno))};
  }
  const base::UniqueFd wake_read(wake[0]), wake_write(wake[1]);
  ChildSignals signals;
  base::SpawnActions actions;
  actions.Dup(stdin_fd, 0).Dup(stdout_fd, 1).Dup(stderr_fd, 2);
  actions.DefaultSignals({SIGINT, SIGQUIT, SIGPIPE}).Mask(signals.ChildMask());
  // Its own group, so that nothing it starts outlives it; and it dies with us, whatever ends
  // us (this thread is the one that waits for it).
  actions.OwnProcessGroup().DeathSignal(SIGKILL);
  auto [pid, err] = base::Spawn(path, args, actions);
  if (err) return {1, err};
  signals.Forward(pid, wake_write.get());
  waitEnded(pid, wake_read.get());
  signals.StopForwarding();
  ::kill(-pid, SIGKILL);  // whatever it left running in its group
  auto [status, werr] = base::WaitChild(pid, path);
  if (werr) return {1, werr};
  return {base::ExitCode(status), Error()};
}

}  // namespace voltrim::probe
