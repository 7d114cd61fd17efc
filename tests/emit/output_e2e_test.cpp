// Machine output of the built programs when standard output is slow, full or gone, and when
// the program is stopped in the middle of a record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/spawn.h"
#include "e2e/run_command.h"
#include "fixtures/processes.h"
#include "fixtures/wait.h"

namespace voltrim::emit {
namespace {

using e2e::CleanEnv;
using e2e::WaitEnded;

std::string probePath() { return std::string(VOLTRIM_BUILD_DIR) + "/voltrim-probe"; }

// The simulated fleet at its largest: one exposition is far more than a small pipe holds.
const std::vector<std::string> kBigFleet = {"VOLTRIM_PROBE_SOURCE=sim",
                                            "VOLTRIM_PROBE_SIM_CARDS=16"};

enum class Out { DevFull, Closed, Pipe, SmallPipe, NonBlockingPipe };

// A started program: its standard output as asked, standard error on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end, for Out::Pipe
  int err = -1;
};

Child start(const std::string& path, const std::vector<std::string>& argv,
            const std::vector<std::string>& extra_env, Out out, int ignored_signal = 0) {
  Child c;
  const bool piped = out != Out::DevFull && out != Out::Closed;
  int out_pipe[2] = {-1, -1}, err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return c;
  if (piped && ::pipe2(out_pipe, O_CLOEXEC) != 0) return c;
  // Set before the start, while the pipe is empty: the smallest pipe, so that one record
  // cannot fit, or a writing end that never blocks.
  if (out == Out::SmallPipe && ::fcntl(out_pipe[0], F_SETPIPE_SZ, 4096) < 0) return c;
  if (out == Out::NonBlockingPipe && ::fcntl(out_pipe[1], F_SETFL, O_NONBLOCK) != 0) return c;
  base::SpawnActions actions;
  actions.Open(0, "/dev/null", O_RDONLY);
  if (out == Out::DevFull) actions.Open(1, "/dev/full", O_WRONLY);
  if (out == Out::Closed) actions.Close(1);
  if (piped) actions.Dup(out_pipe[1], 1);
  actions.Dup(err_pipe[1], 2).Env(CleanEnv(extra_env));
  // An ignored signal stays ignored across exec: the child starts as under such a parent.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  if (ignored_signal != 0) ::sigaction(ignored_signal, &ignore, &old);
  c.pid = base::SpawnArgv(path, argv, actions).first;
  if (ignored_signal != 0) ::sigaction(ignored_signal, &old, nullptr);
  ::close(err_pipe[1]);
  c.err = err_pipe[0];
  if (piped) {
    ::close(out_pipe[1]);
    c.out = out_pipe[0];
  }
  return c;
}

// Everything left on fd until its end, reading in small pieces with pauses: a slow reader.
std::string drain(int fd, useconds_t pause_us = 0) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (pause_us > 0) ::usleep(pause_us);
  }
  ::close(fd);
  return text;
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}

// Complete expositions in text, and whether text holds nothing but complete ones.
bool wholeExpositions(const std::string& text, size_t* records) {
  *records = count(text, "# --- zentrel sample=");
  const std::string last = "\nb70_processes_denied ";
  const size_t at = text.rfind(last);
  return *records > 0 && count(text, last) == *records && at != std::string::npos &&
         text.find('\n', at + 1) == text.size() - 1;
}

// Whether the program got stuck on its full output: asleep in a write to standard output, or,
// on a non-blocking one, in the wait for room after a write met EAGAIN.
bool waitStuckWriting(pid_t pid) {
  return fixtures::WaitUntil([pid] {
    const fixtures::Syscall s = fixtures::AsleepIn(pid);
    return (s.nr == SYS_write && s.arg0 == 1) || s.nr == SYS_poll || s.nr == SYS_ppoll;
  });
}

TEST(Output, FailedWriteIsOneLineAndStatus1) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    Out out;
    std::string err;
  };
  const std::string voltrim = e2e::VoltrimPath();
  const std::vector<Case> cases = {
      {voltrim,
       {"--plain", "-i", "10"},
       Out::DevFull,
       "voltrim: writing output: No space left on device\n"},
      {voltrim,
       {"--plain", "--format", "prom", "-i", "10"},
       Out::Closed,
       "voltrim: writing output: Bad file descriptor\n"},
      {voltrim,
       {"--plain", "--stream", "-i", "10"},
       Out::Closed,
       "voltrim: writing output: Bad file descriptor\n"},
      {probePath(),
       {"--plain", "--stream", "--format", "v2", "-i", "10"},
       Out::DevFull,
       "voltrim-probe: writing output: No space left on device\n"},
      {probePath(),
       {"--plain", "--stream", "-i", "10"},
       Out::Closed,
       "voltrim-probe: writing output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {c.program.substr(c.program.rfind('/') + 1)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child = start(c.program, argv, kBigFleet, c.out);
    ASSERT_GT(child.pid, 0);
    int status = 0;
    EXPECT_TRUE(WaitEnded(child.pid, 20000, &status)) << c.err << "kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.err << status;
    EXPECT_EQ(drain(child.err), c.err);
  }
}

// A non-blocking pipe whose reader falls behind: the writer waits for room instead of
// dropping what does not fit.
TEST(Output, NonBlockingPipeWithSlowReaderLosesNothing) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string record_end;
  };
  const std::vector<Case> cases = {
      {probePath(),
       {"voltrim-probe", "--plain", "--stream", "--count", "200", "--format", "v2", "-i", "1"},
       "\nend_sample\n"},
      {e2e::VoltrimPath(),
       {"voltrim", "--plain", "--stream", "--count", "100", "--format", "prom", "-i", "1"},
       "\nb70_processes_denied "},
  };
  for (const auto& c : cases) {
    Child child = start(c.program, c.args, kBigFleet, Out::NonBlockingPipe);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(waitStuckWriting(child.pid));  // the pipe is full and the writer met EAGAIN
    const std::string out = drain(child.out, 200);
    int status = 0;
    ASSERT_TRUE(WaitEnded(child.pid, 60000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << drain(child.err);
    EXPECT_EQ(count(out, c.record_end), c.args[4] == "200" ? 200u : 100u) << c.args[0];
  }
}

// Stopped while a record is stuck in a full pipe, the program finishes that record once the
// reader drains it, then dies by the signal.
TEST(Output, StopSignalLetsTheRecordUnderWayFinish) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Child child = start(probePath(), {"voltrim-probe", "--plain", "--stream", "--format", "prom"},
                        kBigFleet, Out::SmallPipe);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(waitStuckWriting(child.pid));
    ::kill(child.pid, sig);
    const std::string out = drain(child.out);
    int status = 0;
    ASSERT_TRUE(WaitEnded(child.pid, 20000, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    size_t records = 0;
    EXPECT_TRUE(wholeExpositions(out, &records)) << sig << ": " << out.substr(out.size() - 200);
    EXPECT_EQ(records, 1u) << sig;
    ::close(child.err);
  }
}

// A reader that never drains does not keep a stopped program alive: a second stop ends it at
// once (by that signal), and otherwise the grace period does (by the first).
TEST(Output, StalledReaderCannotHoldAStoppedProgram) {
  struct Case {
    int first, second;
  };
  for (const Case c : {Case{SIGTERM, SIGINT}, Case{SIGHUP, 0}}) {
    Child child = start(probePath(), {"voltrim-probe", "--plain", "--stream", "--format", "prom"},
                        kBigFleet, Out::SmallPipe);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(waitStuckWriting(child.pid));
    ::kill(child.pid, c.first);
    if (c.second != 0) {
      ASSERT_TRUE(fixtures::WaitUntil([&] { return !fixtures::Pending(child.pid, c.first); }));
      ::kill(child.pid, c.second);
    }
    int status = 0;
    ASSERT_TRUE(WaitEnded(child.pid, 20000, &status)) << "the stalled program kept running";
    const int want = c.second != 0 ? c.second : c.first;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == want) << status;
    ::close(child.out);
    ::close(child.err);
  }
}

// Whether the program has set up its stop handling, the grace timer's handler last: a signal
// sent now meets it, not the default action it started with.
bool outputPrepared(pid_t pid) {
  return fixtures::WaitUntil([pid] { return fixtures::Catches(pid, SIGALRM); });
}

// Between records a stop ends the program at once, and a stop its parent chose to ignore (as
// under nohup) is still ignored.
TEST(Output, StopsBetweenRecordsAreAsBefore) {
  Child paused = start(probePath(), {"voltrim-probe", "--plain", "--stream", "-i", "600000"},
                       kBigFleet, Out::Pipe);
  ASSERT_GT(paused.pid, 0);
  ASSERT_TRUE(outputPrepared(paused.pid));
  ::kill(paused.pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(WaitEnded(paused.pid, 20000, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(drain(paused.out), "");
  ::close(paused.err);

  Child nohup =
      start(probePath(), {"voltrim-probe", "--plain", "--stream", "--count", "2", "-i", "300"},
            kBigFleet, Out::Pipe, SIGHUP);
  ASSERT_GT(nohup.pid, 0);
  ASSERT_TRUE(outputPrepared(nohup.pid));
  ::kill(nohup.pid, SIGHUP);
  const std::string out = drain(nohup.out);
  ASSERT_TRUE(WaitEnded(nohup.pid, 20000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(count(out, "\nend_sample\n"), 2u);
  ::close(nohup.err);
}

}  // namespace
}  // namespace voltrim::emit
