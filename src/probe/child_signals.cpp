#include "probe/child_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace voltrim::probe {

namespace {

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

}  // namespace

ChildSignals::ChildSignals() {
  sigset_t block = forwarded();
  pthread_sigmask(SIG_BLOCK, &block, &mask_);
  stop_asked.store(false);
}

ChildSignals::~ChildSignals() {
  StopForwarding();
  for (size_t i = 0; i < kForwarded.size(); i++) {
    if (installed_[i]) sigaction(kForwarded[i], &old_[i], nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

void ChildSignals::Forward(pid_t group, int wake_write) {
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

// A step of this guard, though what it resets is the handler's.
void ChildSignals::StopForwarding() {  // NOLINT(readability-convert-member-functions-to-static)
  sigset_t block = forwarded();
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  forward_to.store(0);
  wake_fd.store(-1);
}

bool ChildSignals::StopAsked() { return stop_asked.load(); }

sigset_t ChildSignals::forwarded() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kForwarded) sigaddset(&set, sig);
  return set;
}

}  // namespace voltrim::probe
