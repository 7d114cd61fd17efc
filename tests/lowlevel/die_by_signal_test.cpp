#include "lowlevel/die_by_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace lowlevel {
namespace {

void dieInHandler(int sig) { DieBySignal(sig); }

// Inside its own handler the signal is blocked; dying of it must still work, whatever
// handled it before.
TEST(DieBySignal, FromInsideTheSignalsOwnHandler) {
  EXPECT_EXIT(
      {
        struct sigaction sa {};
        sa.sa_handler = dieInHandler;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
        ::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(DieBySignal, ASignalThatWasIgnoredOrBlocked) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        DieBySignal(SIGHUP);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

// A signal whose default action is to carry on still ends the process, in words its parent
// can read.
TEST(DieBySignal, ASignalThatEndsNothingByDefault) {
  EXPECT_EXIT(DieBySignal(SIGCHLD), ::testing::ExitedWithCode(128 + SIGCHLD), "");
}

}  // namespace
}  // namespace lowlevel
