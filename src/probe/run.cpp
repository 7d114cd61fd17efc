#include "probe/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "base/spawn.h"
#include "base/unique_fd.h"
#include "probe/child_signals.h"

namespace voltrim::probe {

using base::Error;

namespace {

// How long a probe may take to end after a stop request was passed on to it.
constexpr auto kStopGrace = std::chrono::seconds(2);
// How often the wait looks at the child when the system gives no pidfd to wait on.
constexpr int kSliceMS = 50;

// Waits until the child has ended. Once a stop request has been passed on, its group gets
// kStopGrace to end; then it is killed.
void waitEnded(pid_t pid, int wake_read) {
  const base::UniqueFd pidfd = base::OpenPidfd(pid);
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  bool killed = false;
  while (!base::ChildEnded(pid)) {
    const auto now = std::chrono::steady_clock::now();
    if (ChildSignals::StopAsked() && !kill_at) kill_at = now + kStopGrace;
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
    // A wait that fails (other than by a signal) must not make this loop spin: the child is
    // then looked at again after a slice, as where there is no pidfd.
    if (::poll(fds, pidfd ? 2 : 1, timeout) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMS));
    }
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
