// The handles on real processes: a child of the test, signalled through its handle, and the
// handle of one that has ended.
#include "frontend/pidfds.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/proc_stat.h"

namespace voltrim::frontend {
namespace {

snapshot::Process listed(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << f.rdbuf();
  snapshot::Process p;
  p.PID = pid;
  p.Name = "child";
  p.StartTicks = base::ParseStartTicks(text.str());
  return p;
}

pid_t child() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

TEST(Pidfds, SignalsTheChildListedAndNoLongerOnceItEnded) {
  const pid_t pid = child();
  ASSERT_GT(pid, 0);
  Pidfds fds;
  const snapshot::Process p = listed(pid);
  ASSERT_NE(p.StartTicks, 0u);
  fds.Sync({p});
  ASSERT_TRUE(fds.Holds(pid, p.StartTicks));
  EXPECT_EQ(fds.Send(pid, p.StartTicks, SIGTERM), Sent::Done);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Reaped: whatever takes its number now, the handle reaches only the process that ended.
  int err = 0;
  EXPECT_EQ(fds.Send(pid, p.StartTicks, SIGTERM, &err), Sent::Gone);
  EXPECT_EQ(err, ESRCH);
}

// Handles follow the listing: one per process (a process listed for two cards has one), let
// go when it is no longer listed, none for a process without a start time, at most kMax.
TEST(Pidfds, FollowTheListing) {
  int opened = 0;
  SignalEffects fx{[&](int64_t) {
                     opened++;
                     return ::dup(STDIN_FILENO);
                   },
                   [](int64_t pid) { return static_cast<uint64_t>(pid) * 10; },
                   [](int, int) { return 0; }};
  Pidfds fds(fx);
  auto proc = [](int64_t pid, uint64_t start) {
    snapshot::Process p;
    p.PID = pid;
    p.StartTicks = start;
    return p;
  };
  fds.Sync({proc(1, 10), proc(1, 10), proc(2, 20), proc(3, 0)});
  EXPECT_EQ(fds.Size(), 2u);
  EXPECT_EQ(opened, 2);
  fds.Sync({proc(2, 20), proc(4, 40)});
  EXPECT_FALSE(fds.Holds(1, 10));
  EXPECT_TRUE(fds.Holds(2, 20));
  EXPECT_EQ(opened, 3);  // 2's handle kept, 4's opened
  fds.Sync({}, std::pair<int64_t, uint64_t>{4, 40});
  EXPECT_TRUE(fds.Holds(4, 40));  // the process a question is about
  std::vector<snapshot::Process> many;
  for (int64_t pid = 100; pid < 100 + 2 * static_cast<int64_t>(Pidfds::kMax); pid++) {
    many.push_back(proc(pid, static_cast<uint64_t>(pid) * 10));
  }
  fds.Sync(many);
  EXPECT_EQ(fds.Size(), Pidfds::kMax);
}

}  // namespace
}  // namespace voltrim::frontend
