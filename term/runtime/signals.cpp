#include "term/runtime/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t w = ::write(fd, &b, 1);
  }
  errno = saved_errno;
}

// A crash anywhere, a background thread included: give the terminal back, then die the way
// the signal would have made us die.
void onFatalSignal(int sig) {
  if (g_restore.armed.exchange(false)) {
    writeAll(g_restore.out_fd, g_restore.bytes, g_restore.len);
    ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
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

SignalGuard::SignalGuard(int pipe_write_fd) {
  g_pipe = pipe_write_fd;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = onLoopSignal;
  for (size_t i = 0; i < kLoopSignals.size(); i++) sigaction(kLoopSignals[i], &sa, &old_loop_[i]);
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < kFatal.size(); i++) sigaction(kFatal[i], &sa, &old_fatal_[i]);
}

SignalGuard::~SignalGuard() {
  for (size_t i = 0; i < kLoopSignals.size(); i++)
    sigaction(kLoopSignals[i], &old_loop_[i], nullptr);
  for (size_t i = 0; i < kFatal.size(); i++) sigaction(kFatal[i], &old_fatal_[i], nullptr);
  g_pipe = -1;
}

}  // namespace term::detail
