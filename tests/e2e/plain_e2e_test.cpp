// The built voltrim binary in machine-output mode, on whatever this machine has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/run_command.h"

namespace voltrim::e2e {
namespace {

TEST(Plain, OneRecordOnThisMachine) {
  for (const char* format : {"v1", "v2"}) {
    Result r = RunCommand(VoltrimPath(), {"voltrim", "--plain", "--format", format, "-i", "10"},
                          CleanEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("zentrel plain ") + format + " sample=1 ts_unix_ms=", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\ncards="), std::string::npos);
    ASSERT_GE(r.out.size(), 13u);
    EXPECT_EQ(r.out.substr(r.out.size() - 13), "\n\nend_sample\n");
  }
}

TEST(Plain, StreamReachesPipeAtOnceAndEndsWhenReaderLeaves) {
  // Started under a parent that ignores SIGPIPE: the stream must still end with its reader.
  int fd = -1;
  pid_t pid = SpawnPiped(VoltrimPath(), {"voltrim", "--plain", "--stream", "-i", "100"}, CleanEnv(),
                         /*ignore_sigpipe=*/true, &fd);
  ASSERT_GT(pid, 0);

  // The first complete record arrives while the stream is still running: nothing is held back.
  std::string first = ReadUntil(fd, "end_sample\n", 20000);
  EXPECT_NE(first.find("end_sample\n"), std::string::npos) << first;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "stream ended by itself";

  // Once the reader goes away the next write ends the program, as for any filter.
  ::close(fd);
  int status = 0;
  ASSERT_TRUE(WaitEnded(pid, 10000, &status)) << "voltrim kept running after its reader left";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

// The longest interval the flags accept is a pause of centuries, not none: no record comes.
TEST(Plain, LongestIntervalPausesInsteadOfSpinning) {
  int fd = -1;
  pid_t pid = SpawnPiped(VoltrimPath(), {"voltrim", "--plain", "--stream", "-i", "9223372036854"},
                         CleanEnv(), false, &fd);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadUntil(fd, "\n", 1000), "");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(fd);
}

}  // namespace
}  // namespace voltrim::e2e
