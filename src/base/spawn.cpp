#include "base/spawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "base/unique_fd.h"

// POSIX has the program declare it; glibc's <unistd.h> does so only under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace voltrim::base {

SpawnActions& SpawnActions::Dup(int fd, int target) {
  if (fd != target) files_.push_back({FileOp::Dup, fd, target, {}, 0});
  return *this;
}

SpawnActions& SpawnActions::Open(int target, std::string path, int flags) {
  files_.push_back({FileOp::Open, -1, target, std::move(path), flags});
  return *this;
}

SpawnActions& SpawnActions::Close(int target) {
  files_.push_back({FileOp::Close, -1, target, {}, 0});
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

SpawnActions& SpawnActions::Env(std::vector<std::string> env) {
  env_ = std::move(env);
  return *this;
}

SpawnActions& SpawnActions::OwnProcessGroup() {
  own_group_ = true;
  return *this;
}

SpawnActions& SpawnActions::DeathSignal(int sig) {
  death_signal_ = sig;
  return *this;
}

namespace {

// The step of the child's set-up that failed, as the child reports it through a pipe.
enum class Step : int { Group, DeathSignal, File, Signal, Mask, Exec };

struct Failure {
  Step step;
  int index;  // the file action, or the signal
  int err;
};

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// What the failed step was doing, in words.
std::string stepText(const Failure& f, const std::vector<SpawnActions::File>& files) {
  switch (f.step) {
    case Step::Group:
      return "starting a process group";
    case Step::DeathSignal:
      return "setting the parent-death signal";
    case Step::File: {
      const auto& file = files.at(static_cast<size_t>(f.index));
      const std::string fd = std::to_string(file.target);
      if (file.op == SpawnActions::FileOp::Open) {
        return "opening " + Quote(file.path) + " as descriptor " + fd;
      }
      if (file.op == SpawnActions::FileOp::Close) return "closing descriptor " + fd;
      return "setting up descriptor " + fd;
    }
    case Step::Signal:
      return "setting signal " + std::to_string(f.index) + " to its default action";
    case Step::Mask:
      return "setting the signal mask";
    case Step::Exec:
      break;
  }
  return "";
}

// Everything the child needs, prepared before the fork: after it, in a process that may have
// other threads, the child makes system calls only (no allocation, no locks).
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  const SpawnActions::File* files;
  size_t nfiles;
  bool own_group;
  int death_signal;
  sigset_t defaults;
  sigset_t mask;
  pid_t parent;
  int report_fd;
};

[[noreturn]] void childFails(int report_fd, Step step, int index) {
  const Failure f{step, index, errno};
  [[maybe_unused]] ssize_t w = ::write(report_fd, &f, sizeof f);
  ::_exit(127);
}

void setUpFiles(const ChildPlan& p) {
  for (size_t i = 0; i < p.nfiles; i++) {
    const SpawnActions::File& f = p.files[i];
    const int idx = static_cast<int>(i);
    if (f.op == SpawnActions::FileOp::Dup) {
      if (::dup2(f.fd, f.target) < 0) childFails(p.report_fd, Step::File, idx);
    } else if (f.op == SpawnActions::FileOp::Close) {
      // A descriptor that is not open is closed already.
      if (::close(f.target) != 0 && errno != EBADF) childFails(p.report_fd, Step::File, idx);
    } else {
      const int fd = ::open(f.path.c_str(), f.flags, 0666);
      if (fd < 0) childFails(p.report_fd, Step::File, idx);
      if (fd != f.target) {
        if (::dup2(fd, f.target) < 0) childFails(p.report_fd, Step::File, idx);
        ::close(fd);
      }
    }
  }
}

// Our handlers must not run in the child between the unmasking and the exec (which resets
// them anyway), and the asked-for signals start at their default action.
void setUpSignals(const ChildPlan& p) {
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction old {};
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &old) != 0) continue;
    const bool asked = sigismember(&p.defaults, sig) == 1;
    const bool caught = (old.sa_flags & SA_SIGINFO) != 0 ||
                        (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (!asked && !caught) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    if (::sigaction(sig, &dfl, nullptr) != 0 && asked) childFails(p.report_fd, Step::Signal, sig);
  }
  if (::sigprocmask(SIG_SETMASK, &p.mask, nullptr) != 0) childFails(p.report_fd, Step::Mask, 0);
}

[[noreturn]] void runChild(const ChildPlan& p) {
  if (p.own_group && ::setpgid(0, 0) != 0) childFails(p.report_fd, Step::Group, 0);
  if (p.death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, p.death_signal) != 0) {
      childFails(p.report_fd, Step::DeathSignal, 0);
    }
    // The parent may have ended before the signal was asked for.
    if (::getppid() != p.parent) ::_exit(127);
  }
  setUpFiles(p);
  setUpSignals(p);
  ::execve(p.path, p.argv, p.envp);
  childFails(p.report_fd, Step::Exec, 0);
}

}  // namespace

Error RunError(const std::string& path, const Error& cause) {
  return Error::Wrap("running " + Quote(path) + ": ", cause);
}

std::pair<pid_t, Error> Spawn(const std::string& path, const std::vector<std::string>& args,
                              const SpawnActions& actions) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnArgv(path, argv, actions);
}

std::pair<pid_t, Error> SpawnArgv(const std::string& path, const std::vector<std::string>& argv,
                                  const SpawnActions& actions) {
  // execve would take a bare name relative to the current directory.
  if (path.find('/') == std::string::npos) return {-1, RunError(path, Error::FromErrno(ENOENT))};
  const std::vector<char*> cargv = cStrings(argv);
  const std::vector<char*> cenv = actions.env_ ? cStrings(*actions.env_) : std::vector<char*>();
  int highest = STDERR_FILENO;
  for (const auto& f : actions.files_) highest = std::max(highest, f.target);

  // The child reports a failed step through this pipe; an exec that works closes it unread.
  // Its writing end lies above every descriptor the child sets up, so that none replaces it.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, RunError(path, Error::FromErrno(errno))};
  UniqueFd report_r(fds[0]);
  UniqueFd report_w(::fcntl(fds[1], F_DUPFD_CLOEXEC, highest + 1));
  const int dup_errno = errno;
  ::close(fds[1]);
  if (!report_w) return {-1, RunError(path, Error::FromErrno(dup_errno))};

  ChildPlan plan{};
  plan.path = path.c_str();
  plan.argv = cargv.data();
  plan.envp = actions.env_ ? cenv.data() : environ;
  plan.files = actions.files_.data();
  plan.nfiles = actions.files_.size();
  plan.own_group = actions.own_group_;
  plan.death_signal = actions.death_signal_;
  sigemptyset(&plan.defaults);
  for (int sig : actions.defaults_) sigaddset(&plan.defaults, sig);
  plan.parent = ::getpid();
  plan.report_fd = report_w.get();

  // No handler of ours may run in the child: every signal waits until the child has reset
  // them and set its own mask.
  sigset_t all, ours;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &ours);
  plan.mask = actions.mask_ ? *actions.mask_ : ours;
  const pid_t pid = ::fork();
  if (pid == 0) runChild(plan);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
  report_w.reset();
  if (pid < 0) return {-1, RunError(path, Error::FromErrno(fork_errno))};

  Failure f{};
  ssize_t n;
  while ((n = ::read(report_r.get(), &f, sizeof f)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof f)) return {pid, Error()};
  WaitChild(pid, path);
  const Error cause = Error::FromErrno(f.err);
  if (f.step == Step::Exec) return {-1, RunError(path, cause)};
  return {-1, RunError(path, Error::Wrap(stepText(f, actions.files_) + ": ", cause))};
}

std::pair<int, Error> WaitChild(pid_t pid, const std::string& path) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {0, RunError(path, Error::FromErrno(errno))};
  }
  return {status, Error()};
}

bool ChildEnded(pid_t pid, int* err) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    return info.si_pid == pid;
  }
  if (errno == EINTR) return false;
  if (err) *err = errno;
  return true;
}

UniqueFd OpenPidfd(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

int ExitCode(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return -1;
}

}  // namespace voltrim::base
