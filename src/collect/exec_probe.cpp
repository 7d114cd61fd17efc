// Running the probe as a child bound to a deadline, with pipes and poll() on one thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "collect/probe_collector.h"

extern char** environ;

namespace voltrim::collect {

namespace {

// Without a pidfd the child's exit is noticed by looking every few milliseconds; the
// context's cancellation (which has no descriptor) is looked at on this beat too.
constexpr int kSliceNoPidfdMS = 20;
constexpr int kSliceMS = 100;
// A kill at the deadline still hands back what was already written, up to this much more.
constexpr size_t kDrainLimit = 1 << 20;

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One pipe end we read from, and whether it may still deliver data.
struct source {
  int fd = -1;
  std::string* sink = nullptr;  // null: read and drop

  bool open() const { return fd >= 0; }
  // Reads what is there now; closes at end-of-file. Returns the read error, if any.
  int readSome(size_t limit) {
    char buf[16384];
    size_t total = 0;
    while (fd >= 0 && total < limit) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        if (sink) sink->append(buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return 0;
      const int e = n < 0 ? errno : 0;
      closeFd(fd);
      return e;
    }
    return 0;
  }
};

int pollTimeoutMS(const base::Context& ctx, int slice) {
  auto deadline = ctx.Deadline();
  if (!deadline) return slice;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, slice));
}

base::Error runError(const std::string& path, int errnum) {
  return base::Error::Wrap("running " + path + ": ", base::Error::FromErrno(errnum));
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args, int out_w, int err_w,
            int* errnum) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_w, 1);
  posix_spawn_file_actions_adddup2(&fa, err_w, 2);
  pid_t pid = -1;
  *errnum = posix_spawnp(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return *errnum == 0 ? pid : -1;
}

void waitBlocking(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Whether the child has ended, without blocking. A child that cannot be waited for (reaped
// elsewhere) counts as ended, with the wait's error.
bool reaped(pid_t pid, int* status, int* rerr) {
  const pid_t w = waitpid(pid, status, WNOHANG);
  if (w == pid) return true;
  if (w < 0 && errno != EINTR) {
    *status = 0;
    *rerr = errno;
    return true;
  }
  return false;
}

// Reads the child's streams until it has exited and both are at end-of-file, or until ctx
// ends or reading fails: then a child still running is killed, and whatever is already
// buffered is taken without waiting for a grandchild that may hold the pipes open.
int superviseChild(const base::Context& ctx, pid_t pid, source& out, source& err, int* rerr) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int slice = pidfd >= 0 ? kSliceMS : kSliceNoPidfdMS;
  bool exited = false;
  int status = 0;
  while (true) {
    if (!exited) exited = reaped(pid, &status, rerr);
    if (exited && !out.open() && !err.open()) break;
    if (ctx.Done() || *rerr) {
      if (!exited) {
        kill(pid, SIGKILL);
        waitBlocking(pid, &status);
        exited = true;
      }
      if (int e = out.readSome(kDrainLimit); e && !*rerr) *rerr = e;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out.open()) fds[n++] = {out.fd, POLLIN, 0};
    if (err.open()) fds[n++] = {err.fd, POLLIN, 0};
    if (!exited && pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
    if (poll(fds, n, pollTimeoutMS(ctx, slice)) < 0 && errno != EINTR) {
      *rerr = errno;  // the child is ended on the next turn
      continue;
    }
    *rerr = out.readSome(kDrainLimit);
    err.readSome(kDrainLimit);
  }
  closeFd(pidfd);
  if (WIFSIGNALED(status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult execProbe(const base::Context& ctx, const std::string& path,
                    const std::vector<std::string>& args) {
  RunResult r;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    r.Err = runError(path, errno);
    return r;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    r.Err = runError(path, errno);
    closeFd(out_pipe[0]);
    closeFd(out_pipe[1]);
    return r;
  }
  int spawn_err = 0;
  const pid_t pid = spawn(path, args, out_pipe[1], err_pipe[1], &spawn_err);
  closeFd(out_pipe[1]);
  closeFd(err_pipe[1]);
  source out{out_pipe[0], &r.Out};
  source err{err_pipe[0], nullptr};
  if (pid < 0) {
    r.Err = runError(path, spawn_err);
  } else {
    // Only the parent reads, and it must never block in read() past the deadline.
    fcntl(out.fd, F_SETFL, O_NONBLOCK);
    fcntl(err.fd, F_SETFL, O_NONBLOCK);
    int read_err = 0;
    r.Code = superviseChild(ctx, pid, out, err, &read_err);
    if (read_err) {
      r.Err = runError(path, read_err);
      r.Code = 0;
    }
  }
  closeFd(out.fd);
  closeFd(err.fd);
  return r;
}

}  // namespace voltrim::collect
