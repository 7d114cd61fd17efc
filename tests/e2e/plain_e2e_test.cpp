// The built voltrim binary in machine-output mode, on whatever this machine has.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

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

// Reads from fd until text contains want or the wait runs out; returns what was read.
std::string readUntil(int fd, const std::string& want, int timeout_ms) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, n);
  }
  return text;
}

// Starts voltrim with its standard output on a pipe; returns the pid (-1 on failure) and sets
// *read_fd to the pipe's read end.
pid_t spawnPiped(std::vector<std::string> args, int* read_fd) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string path = VoltrimPath();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = CleanEnv();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return -1;
  }
  *read_fd = out[0];
  return pid;
}

TEST(Plain, StreamReachesPipeAtOnceAndEndsWhenReaderLeaves) {
  int fd = -1;
  pid_t pid = spawnPiped({"voltrim", "--plain", "--stream", "-i", "100"}, &fd);
  ASSERT_GT(pid, 0);

  // The first complete record arrives while the stream is still running: nothing is held back.
  std::string first = readUntil(fd, "end_sample\n", 20000);
  EXPECT_NE(first.find("end_sample\n"), std::string::npos) << first;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "stream ended by itself";

  // Once the reader goes away the next write ends the program, as for any filter.
  ::close(fd);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; i++) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) ::usleep(50'000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "voltrim kept running after its reader went away";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

// The longest interval the flags accept is a pause of centuries, not none: no record comes.
TEST(Plain, LongestIntervalPausesInsteadOfSpinning) {
  int fd = -1;
  pid_t pid = spawnPiped({"voltrim", "--plain", "--stream", "-i", "9223372036854"}, &fd);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(readUntil(fd, "\n", 1000), "");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(fd);
}

}  // namespace
}  // namespace voltrim::e2e
