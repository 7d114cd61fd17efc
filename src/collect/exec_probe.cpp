// Running the probe as a child bound to a deadline, with pipes and poll() on one thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "collect/probe_collector.h"
#include "snapshot/parse.h"

namespace voltrim::collect {

namespace {

// The context's cancellation has no descriptor to poll, so it is looked at on this beat (and
// the child's exit too when there is no pidfd): a cancelled collection ends its child at once.
constexpr int kSliceMS = 10;
// A kill at the deadline still hands back what was already written, up to this much more.
constexpr size_t kDrainLimit = 1 << 20;
// Output past this size is no ordinary record: its buffer is made as large as it may grow at
// once, rather than doubled on the way with a copy each time.
constexpr size_t kUsualOutput = 256 << 10;
// The run's error names the limit in words.
static_assert(snapshot::kMaxRecordBytes == size_t{16} << 20, "kOutputTooLarge says 16 MiB");

// One pipe end we read from, and whether it may still deliver data.
struct Source {
  base::UniqueFd fd;
  std::string* sink = nullptr;  // null: read and drop
  size_t max = 0;               // the most the sink takes
  bool overflow = false;        // more than max came

  bool open() const { return static_cast<bool>(fd); }
  // Reads what is there now, up to limit; closes at end-of-file and stops at overflow.
  // Returns the read error, if any.
  int readSome(size_t limit) {
    char buf[16384];
    size_t total = 0;
    while (fd && total < limit && !overflow) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        const auto got = static_cast<size_t>(n);
        if (sink && sink->size() + got > max) {
          overflow = true;
          return 0;
        }
        if (sink && sink->size() >= kUsualOutput && sink->capacity() < max) sink->reserve(max);
        if (sink) sink->append(buf, got);
        total += got;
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

// Kills the probe's whole process group, whatever the probe left running in it, then reaps
// the probe: nothing it started outlives the collection. The wait status.
int endGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads the child's streams until it has exited and both are at end-of-file, or until ctx
// ends, reading fails or the output grows too large: then the group is killed, and whatever
// is already buffered is taken without waiting for a process that escaped the group and may
// hold the pipes open.
int superviseChild(const base::Context& ctx, pid_t pid, Source& out, Source& err, int* rerr) {
  const base::UniqueFd pidfd = base::OpenPidfd(pid);
  bool exited = false;
  int status = 0;
  while (true) {
    if (!exited && base::ChildEnded(pid, rerr)) {
      exited = true;
      status = endGroup(pid);
    }
    if (exited && !out.open() && !err.open()) break;
    if (ctx.Done() || *rerr || out.overflow) {
      if (!exited) status = endGroup(pid);
      if (out.overflow) break;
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
  Source out{base::UniqueFd(), &r.Out, snapshot::kMaxRecordBytes};
  Source err{base::UniqueFd(), nullptr};
  base::UniqueFd out_w, err_w;
  if (!makePipe(out.fd, out_w) || !makePipe(err.fd, err_w)) {
    r.Err = base::RunError(path, base::Error::FromErrno(errno));
    return r;
  }
  sigset_t none;
  sigemptyset(&none);
  base::SpawnActions actions;
  actions.Open(0, "/dev/null", O_RDONLY).Dup(out_w.get(), 1).Dup(err_w.get(), 2).Mask(none);
  // The probe and all it starts form a group that ends with the collection. Should this
  // process die first, the probe dies too: the thread that starts it waits for it right here,
  // so the death signal, which follows that thread, never comes early.
  actions.OwnProcessGroup().DeathSignal(SIGKILL);
  auto [pid, spawn_err] = base::Spawn(path, args, actions);
  out_w.reset();  // the child's copies are the only writers left
  err_w.reset();
  if (spawn_err) {
    r.Err = spawn_err;
    return r;
  }
  int read_err = 0;
  r.Code = superviseChild(ctx, pid, out, err, &read_err);
  if (out.overflow) {
    // Not a record: nothing of it is kept.
    std::string().swap(r.Out);
    r.Err = base::Error::New(kOutputTooLarge);
    r.Code = 0;
  } else if (read_err) {
    r.Err = base::RunError(path, base::Error::FromErrno(read_err));
    r.Code = 0;
  }
  return r;
}

}  // namespace voltrim::collect
