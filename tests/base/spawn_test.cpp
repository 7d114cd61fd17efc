#include "base/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.h"

namespace voltrim::base {
namespace {

// Runs path with argv, standard output on a pipe; returns what it wrote and its wait status.
struct Ran {
  std::string out;
  int status = -1;
  Error err;
};

Ran run(const std::string& path, const std::vector<std::string>& argv, SpawnActions actions) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  actions.Dup(fds[1], 1);
  auto [pid, err] = SpawnArgv(path, argv, actions);
  ::close(fds[1]);
  Ran r;
  r.err = err;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (pid > 0) r.status = WaitChild(pid, path).first;
  return r;
}

Ran sh(const std::string& script, SpawnActions actions = SpawnActions()) {
  return run("/bin/sh", {"sh", "-c", script}, std::move(actions));
}

TEST(Spawn, EnvironmentIsOursUnlessGiven) {
  ::setenv("VOLTRIM_SPAWN_TEST", "ours", 1);
  EXPECT_EQ(sh("printf '%s' \"$VOLTRIM_SPAWN_TEST\"").out, "ours");
  const Ran given =
      sh("printf '%s|%s' \"$VOLTRIM_SPAWN_TEST\" \"$ONLY\"", SpawnActions().Env({"ONLY=this"}));
  ::unsetenv("VOLTRIM_SPAWN_TEST");
  EXPECT_EQ(given.out, "|this");
}

TEST(Spawn, ArgumentVectorAsGiven) {
  const Ran r = run("/bin/sh", {"first", "-c", "tr '\\0' ' ' < /proc/$$/cmdline", "x"}, {});
  EXPECT_EQ(r.out, "first -c tr '\\0' ' ' < /proc/$$/cmdline x ");
  // Spawn puts the path first.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto [pid, err] =
      Spawn("/bin/sh", {"-c", "printf '%s' \"$0\"", "ignored"}, SpawnActions().Dup(fds[1], 1));
  ::close(fds[1]);
  char buf[64];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  WaitChild(pid, "/bin/sh");
  EXPECT_FALSE(err);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "ignored");
}

TEST(Spawn, DescriptorsOpenedAndClosed) {
  fixtures::TempDir dir;
  std::ofstream(dir / "in") << "in file";
  EXPECT_EQ(sh("cat", SpawnActions().Open(0, dir / "in", O_RDONLY)).out, "in file");
  // A closed standard error: writing to it fails in the child.
  const Ran closed = sh("echo x >&2 || printf closed", SpawnActions().Close(2));
  EXPECT_EQ(closed.out, "closed");
}

TEST(Spawn, OwnProcessGroup) {
  auto [pid, err] = Spawn("/bin/sleep", {"10"}, SpawnActions().OwnProcessGroup());
  ASSERT_FALSE(err);
  EXPECT_EQ(::getpgid(pid), pid);
  ::kill(-pid, SIGKILL);
  WaitChild(pid, "/bin/sleep");

  auto [same, err2] = Spawn("/bin/sleep", {"10"});
  ASSERT_FALSE(err2);
  EXPECT_EQ(::getpgid(same), ::getpgrp());
  ::kill(same, SIGKILL);
  WaitChild(same, "/bin/sleep");
}

// The death signal follows the thread that started the child: when that thread ends, the
// child gets it even though the process lives on.
TEST(Spawn, DeathSignalFollowsTheStartingThread) {
  pid_t pid = -1;
  std::thread starter(
      [&pid] { pid = Spawn("/bin/sleep", {"30"}, SpawnActions().DeathSignal(SIGKILL)).first; });
  starter.join();
  ASSERT_GT(pid, 0);
  const int status = WaitChild(pid, "/bin/sleep").first;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(Spawn, EveryFailedSetUpStepIsAnError) {
  struct Case {
    const char* name;
    SpawnActions actions;
    std::string want;
    int errnum;
  } cases[] = {
      // Beyond any descriptor table: no child may start with a standard output it never got.
      {"dup of a descriptor that cannot exist", SpawnActions().Dup(1 << 20, 1),
       R"(running "/bin/sh": setting up descriptor 1: Bad file descriptor)", EBADF},
      {"dup of a closed descriptor", SpawnActions().Dup(1000, 3),
       R"(running "/bin/sh": setting up descriptor 3: Bad file descriptor)", EBADF},
      {"open", SpawnActions().Open(0, "/nonexistent/in\n", O_RDONLY),
       R"(running "/bin/sh": opening "/nonexistent/in\n" as descriptor 0: No such file or directory)",
       ENOENT},
      {"death signal", SpawnActions().DeathSignal(1000),
       R"(running "/bin/sh": setting the parent-death signal: Invalid argument)", EINVAL},
  };
  for (auto& c : cases) {
    const Ran r = sh("printf started", c.actions);
    EXPECT_EQ(r.err.Message(), c.want) << c.name;
    EXPECT_EQ(r.err.Errno(), c.errnum) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST(Spawn, StartErrorsQuoteThePath) {
  auto [pid, err] = Spawn("/nonexistent/a\x1b]0;x\ab", {});
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(err.Message(), R"(running "/nonexistent/a\x1b]0;x\ab": No such file or directory)");
  EXPECT_EQ(err.Errno(), ENOENT);
  auto [bare, bare_err] = Spawn("sh", {});
  EXPECT_EQ(bare_err.Message(), R"(running "sh": No such file or directory)");
}

TEST(ChildEnded, SeesTheEndWithoutReaping) {
  auto [pid, err] = Spawn("/bin/sh", {"-c", "exit 3"});
  ASSERT_FALSE(err);
  const UniqueFd pidfd = OpenPidfd(pid);
  if (pidfd) {
    pollfd p{pidfd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10'000), 1);
  }
  while (!ChildEnded(pid)) ::usleep(1000);
  // Still there to be reaped, with its own status.
  EXPECT_EQ(ExitCode(WaitChild(pid, "/bin/sh").first), 3);
  int wait_err = 0;
  EXPECT_TRUE(ChildEnded(pid, &wait_err));
  EXPECT_EQ(wait_err, ECHILD);
}

TEST(Spawn, ExitCodes) {
  EXPECT_EQ(ExitCode(sh("exit 3").status), 3);
  EXPECT_EQ(ExitCode(sh("kill -TERM $$").status), -1);
}

}  // namespace
}  // namespace voltrim::base
