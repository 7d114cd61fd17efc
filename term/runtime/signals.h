// Signal handling for a running program. Signal handlers are process-wide, so the state they
// reach is too: one terminal to give back and one pipe to report signals into.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <string_view>
#include <vector>

namespace term::detail {

// What a crash must undo on the terminal: the bytes to write and the modes to set back. The
// handler of a fatal signal does both before the process dies.
void ArmRestore(int in_fd, int out_fd, const termios& saved, std::string_view bytes);
void DisarmRestore();

// Signals the event loop handles: their numbers are written, one byte each, into a pipe.
inline constexpr std::array<int, 7> kLoopSignals = {SIGWINCH, SIGTERM, SIGHUP, SIGINT,
                                                    SIGQUIT,  SIGTSTP, SIGCONT};

// Crashes: the terminal is given back before the process dies of them, whatever handled them
// before.
inline constexpr std::array<int, 6> kCrashSignals = {SIGSEGV, SIGBUS,  SIGFPE,
                                                     SIGILL,  SIGABRT, SIGSYS};

// The other signals whose default action ends the process (the real-time ones included); the
// terminal is given back before the process dies of one, when it is at its default action.
std::vector<int> EndingSignals();

// Installs the handlers while it lives and puts the earlier ones back at its end.
class SignalGuard {
 public:
  explicit SignalGuard(int pipe_write_fd);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  void install(int sig, const struct sigaction& sa);

  struct sigaction old_[NSIG] {};
  bool installed_[NSIG]{};
};

}  // namespace term::detail
