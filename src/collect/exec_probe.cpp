// Running the probe as a child bound to a deadline, with pipes and poll() on one thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "collect/probe_collector.h"

namespace voltrim::collect {

namespace {

// The context's cancellation has no descriptor to poll, so it is looked at on this beat (and
// the child's exit too when there is no pidfd): a cancelled collection ends its child at once.
constexpr int kSliceMS = 10;
// A kill at the deadline still hands back what was already written, up to this much more.
constexpr size_t kDrainLimit = 1 << 20;

// One pipe end we read from, and whether it may still deliver data.
struct source {
  base::UniqueFd fd;
  std::string* sink = nullptr;  // null: read and drop

  bool open() const { return static_cast<bool>(fd); }
  // Reads what is there now; closes at end-of-file. Returns the read error, if any.
  int readSome(size_t limit) {
    char buf[16384];
    size_t total = 0;
    while (fd && total < limit) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        if (sink) sink->append(buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return 0;
      const int e = n < 0 ? errno : 0;
      fd.reset();
      return e;
    }
    return 0;
  }
};

int pollTimeoutMS(const base::Context& ctx) {
  auto deadline = ctx.Deadline();
  if (!deadline) return kSliceMS;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kSliceMS));
}

// A pipe whose read end never blocks; false with errno set when it cannot be made.
bool makePipe(base::UniqueFd& read_end, base::UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  // Only the parent reads, and it must never block in read() past the deadline.
  return ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}

// Whether the child has ended, without blocking. A child that cannot be waited for (reaped
// elsewhere) counts as ended, with the wait's error.
bool reaped(pid_t pid, int* status, int* rerr) {
  const pid_t w = ::waitpid(pid, status, WNOHANG);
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
  const base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool exited = false;
  int status = 0;
  while (true) {
    if (!exited) exited = reaped(pid, &status, rerr);
    if (exited && !out.open() && !err.open()) break;
    if (ctx.Done() || *rerr) {
      if (!exited) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      if (int e = out.readSome(kDrainLimit); e && !*rerr) *rerr = e;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out.open()) fds[n++] = {out.fd.get(), POLLIN, 0};
    if (err.open()) fds[n++] = {err.fd.get(), POLLIN, 0};
    if (!exited && pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
    if (::poll(fds, n, pollTimeoutMS(ctx)) < 0 && errno != EINTR) {
      *rerr = errno;  // the child is ended on the next turn
      continue;
    }
    *rerr = out.readSome(kDrainLimit);
    err.readSome(kDrainLimit);
  }
  return base::ExitCode(status);
}

}  // namespace

RunResult execProbe(const base::Context& ctx, const std::string& path,
                    const std::vector<std::string>& args) {
  RunResult r;
  if (ctx.Done()) return r;  // the caller tells a cancelled or expired context from the result
  source out{base::UniqueFd(), &r.Out};
  source err{base::UniqueFd(), nullptr};
  base::UniqueFd out_w, err_w;
  if (!makePipe(out.fd, out_w) || !makePipe(err.fd, err_w)) {
    r.Err = base::RunError(path, base::Error::FromErrno(errno));
    return r;
  }
  sigset_t none;
  sigemptyset(&none);
  base::SpawnActions actions;
  actions.OpenNull(0, O_RDONLY).Dup(out_w.get(), 1).Dup(err_w.get(), 2).Mask(none);
  auto [pid, spawn_err] = base::Spawn(path, args, actions);
  out_w.reset();  // the child's copies are the only writers left
  err_w.reset();
  if (spawn_err) {
    r.Err = spawn_err;
    return r;
  }
  int read_err = 0;
  r.Code = superviseChild(ctx, pid, out, err, &read_err);
  if (read_err) {
    r.Err = base::RunError(path, base::Error::FromErrno(read_err));
    r.Code = 0;
  }
  return r;
}

}  // namespace voltrim::collect
