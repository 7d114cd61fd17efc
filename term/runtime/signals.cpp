#include "term/runtime/signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "lowlevel/die_by_signal.h"

namespace term::detail {
namespace {

struct RestoreState {
  std::atomic<bool> armed{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  char bytes[256];
  size_t len = 0;
};

RestoreState g_restore;
std::atomic<int> g_pipe{-1};

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void onLoopSignal(int sig) {
  const int saved_errno = errno;
  const int fd = g_pipe.load();
  if (fd >= 0) {
    const auto b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t w = ::write(fd, &b, 1);
  }
  errno = saved_errno;
}

// A crash anywhere, a background thread included, or a signal that ends the process: give the
// terminal back, then die the way the signal would have made us die.
void onFatalSignal(int sig) {
  if (g_restore.armed.exchange(false)) {
    writeAll(g_restore.out_fd, g_restore.bytes, g_restore.len);
    ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
  }
  lowlevel::DieBySignal(sig);
}

}  // namespace

void ArmRestore(int in_fd, int out_fd, const termios& saved, std::string_view bytes) {
  g_restore.armed = false;
  g_restore.in_fd = in_fd;
  g_restore.out_fd = out_fd;
  g_restore.saved = saved;
  g_restore.len = std::min(bytes.size(), sizeof g_restore.bytes);
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.len);
  g_restore.armed = true;
}

void DisarmRestore() { g_restore.armed = false; }

std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT, SIGTRAP,   SIGIO};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigs.push_back(sig);
  return sigs;
}

void SignalGuard::install(int sig, const struct sigaction& sa) {
  installed_[sig] = ::sigaction(sig, &sa, &old_[sig]) == 0;
}

SignalGuard::SignalGuard(int pipe_write_fd) {
  g_pipe = pipe_write_fd;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onLoopSignal;
  for (int sig : kLoopSignals) install(sig, sa);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kCrashSignals) install(sig, sa);
  // A signal that someone chose to ignore or to handle does not end the process: left alone.
  for (int sig : EndingSignals()) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) install(sig, sa);
  }
}

SignalGuard::~SignalGuard() {
  for (int sig = 1; sig < NSIG; sig++) {
    if (installed_[sig]) ::sigaction(sig, &old_[sig], nullptr);
  }
  g_pipe = -1;
}

}  // namespace term::detail
