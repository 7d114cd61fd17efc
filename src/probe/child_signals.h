// The probe runs in a process group of its own, so what the terminal sends our group does not
// reach it. While it runs, the signals that would stop or end it had it stayed in ours are
// passed on to its group: a stop request (SIGTERM from a supervisor, SIGHUP from a closed
// session, SIGINT and SIGQUIT from the keyboard) and job control (SIGTSTP, which stops us as
// well, and SIGCONT). A signal whose disposition was ignored stays ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstddef>

namespace voltrim::probe {

// Installs the forwarding while it lives and puts the earlier handlers and mask back at its
// end. Signal handlers are process-wide: one at a time.
class ChildSignals {
 public:
  // Blocks the forwarded signals until Forward: one that arrives before the child's group is
  // known waits instead of being lost.
  ChildSignals();
  ~ChildSignals();
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // The mask the child starts with: ours from before.
  const sigset_t& ChildMask() const { return mask_; }

  // Passes the forwarded signals on to the group from now on, a pending one included; a stop
  // request writes a byte to wake_write.
  void Forward(pid_t group, int wake_write);

  // No more forwarding; a signal that comes now waits until the destructor has put back how
  // it was handled before.
  void StopForwarding();

  // A stop request was passed on since the guard was made.
  static bool StopAsked();

 private:
  static constexpr std::array<int, 6> kForwarded = {SIGTERM, SIGHUP,  SIGINT,
                                                    SIGQUIT, SIGTSTP, SIGCONT};
  static sigset_t forwarded();
  sigset_t mask_;
  struct sigaction old_[kForwarded.size()]{};
  bool installed_[kForwarded.size()]{};
};

}  // namespace voltrim::probe
