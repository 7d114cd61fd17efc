#include "lowlevel/die_by_signal.h"

#include <signal.h>
#include <unistd.h>

namespace lowlevel {

void DieBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Raised first: where sig is blocked (inside its own handler) it waits, and the unblocking
  // lets it through; elsewhere it ends the process at once.
  ::raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + sig);
}

}  // namespace lowlevel
