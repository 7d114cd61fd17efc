#include "base/context.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "fixtures/processes.h"
#include "fixtures/wait.h"

namespace voltrim::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverEnds) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline().has_value());
  EXPECT_TRUE(bg.Sleep(1ms));
}

// The cancel comes once the sleeper is asleep (in the futex wait of its condition variable).
TEST(Context, CancelWakesSleeperAndPropagatesToChildren) {
  auto [parent, cancel] = Context::WithCancel(Context());
  auto [child, cancel_child] = Context::WithTimeout(parent, 1h);
  std::thread t([cancel = cancel, sleeper = ::gettid()] {
    EXPECT_TRUE(fixtures::WaitUntil([&] { return fixtures::AsleepIn(sleeper).nr == SYS_futex; }));
    cancel();
  });
  EXPECT_FALSE(child.Sleep(1h));
  t.join();
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(child.DeadlineExceeded());
  cancel_child();
}

TEST(Context, DeadlineEndsSleepAndEarlierParentDeadlineWins) {
  auto [parent, cancel] = Context::WithTimeout(Context(), 10ms);
  auto [child, cancel_child] = Context::WithTimeout(parent, 1h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_FALSE(child.Sleep(1h));
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(child.DeadlineExceeded());
  cancel();
  cancel_child();
}

TEST(Context, TimeoutBeyondTheClockIsNoDeadline) {
  auto [ctx, cancel] = Context::WithTimeout(Context(), std::chrono::nanoseconds::max());
  EXPECT_FALSE(ctx.Deadline().has_value());
  EXPECT_FALSE(ctx.Done());
  cancel();
  EXPECT_TRUE(ctx.Done());
}

TEST(Context, ChildOfCancelledParentStartsCancelled) {
  auto [parent, cancel] = Context::WithCancel(Context());
  cancel();
  auto [child, cancel_child] = Context::WithCancel(parent);
  EXPECT_TRUE(child.Done());
  cancel_child();
}

}  // namespace
}  // namespace voltrim::base
