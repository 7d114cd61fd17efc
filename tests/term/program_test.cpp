// The loop on a pseudo-terminal: keys in, frames out, commands and timers, and the terminal
// given back as it was.
#include "term/runtime/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "term/runtime/terminal.h"

namespace term {
namespace {

using namespace std::chrono_literals;

class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 10;
    ws.ws_col = 40;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    tcgetattr(slave_, &before_);
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  void type(const std::string& s) const {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  // Everything the program wrote until want shows up (or a second passes).
  std::string readUntil(const std::string& want) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (seen_.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) seen_.append(buf, n);
    }
    return seen_;
  }
  bool modesRestored() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag;
  }
  bool raw() const {
    termios now{};
    tcgetattr(slave_, &now);
    return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
  }

 private:
  int master_ = -1, slave_ = -1;
  termios before_{};
  std::string seen_;
};

struct Counter {
  int keys = 0;
  std::string last;
  int width = 0, height = 0;
  int results = 0;
};

struct Done {};

TEST(Program, KeysCommandsTimersAndQuit) {
  Pty pty;
  Counter c;
  std::atomic<bool> was_raw{false};
  App app;
  app.Init = [] {
    return Cmd::Batch({Cmd::Run([] { return Msg(Done{}); }),
                       Cmd::After(10ms, [] { return Msg(std::string("tick")); }),
                       // A timer as far away as a duration goes never fires and breaks nothing.
                       Cmd::After(std::chrono::nanoseconds::max(), [] { return Msg(Done{}); })});
  };
  app.Update = [&](const Msg& m) -> Cmd {
    if (auto* k = std::any_cast<KeyMsg>(&m)) {
      c.keys++;
      c.last = k->Key;
      return k->Key == "q" ? Cmd::Quit() : Cmd();
    }
    if (auto* s = std::any_cast<WindowSizeMsg>(&m)) c.width = s->Width, c.height = s->Height;
    if (std::any_cast<Done>(&m)) c.results++;
    return Cmd();
  };
  app.Draw = [&] {
    return View{"results " + std::to_string(c.results) + " last " + c.last, true, "#050505"};
  };
  Program p(app);
  Terminal t(pty.slave(), pty.slave());
  auto run = std::async(std::launch::async, [&] { return p.Run(t); });
  const std::string start = pty.readUntil("results 1");
  EXPECT_NE(start.find("\x1b[?1049h"), std::string::npos);          // alternate screen
  EXPECT_NE(start.find("\x1b]11;#050505\x07"), std::string::npos);  // background colour
  EXPECT_NE(start.find("\x1b[?25l"), std::string::npos);            // cursor hidden
  was_raw = pty.raw();
  pty.type("x\x03");
  pty.readUntil("last ctrl+c");
  // A bracketed-paste start that some other program left the terminal sending is no key and
  // holds back no key.
  pty.type("\x1b[200~q");
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  const Result r = run.get();
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.Signal, 0);
  EXPECT_TRUE(was_raw);
  EXPECT_EQ(c.keys, 3);
  EXPECT_EQ(c.results, 1);
  EXPECT_EQ(c.width, 40);
  EXPECT_EQ(c.height, 10);
  const std::string all = pty.readUntil("\x1b[?1049l");
  const std::string tail = all.substr(all.rfind("\x1b[?2026l"));
  EXPECT_NE(tail.find("\x1b]111\x07"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(pty.modesRestored());
}

// Raw input that cannot be set again when the process continues: an error in words, the
// terminal left as it was given back, and nothing more written to it on the way out.
TEST(Terminal, ResumeThatCannotSetTheModesIsAnError) {
  Pty pty;
  const int in = ::dup(pty.slave());
  Terminal t(in, pty.slave());
  ASSERT_EQ(t.Start(), "");
  t.Apply(true, "#102030");
  t.Suspend();
  const std::string givenBack = pty.readUntil("\x1b[?1049l");
  ASSERT_TRUE(pty.modesRestored());
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::dup2(null, in), in);  // the input is no terminal any more
  ::close(null);
  EXPECT_EQ(t.Resume(), "setting the terminal's modes: Inappropriate ioctl for device");
  t.Restore();
  t.Write("end");
  EXPECT_EQ(pty.readUntil("end"), givenBack + "end");
  EXPECT_TRUE(pty.modesRestored());
  ::close(in);
}

// A quit is immediate even while a command blocks; the command may finish later, after the
// program is gone, without harm.
TEST(Program, QuitDoesNotWaitForABlockedCommand) {
  Pty pty;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Held by the command and by what it returns: gone once the worker is done with both.
  auto token = std::make_shared<Done>();
  const std::weak_ptr<Done> commandHeld = token;
  App app;
  app.Init = [released, token] {
    return Cmd::Run([released, token] {
      released.wait();
      return Msg(token);
    });
  };
  token.reset();
  app.Update = [](const Msg& m) {
    auto* k = std::any_cast<KeyMsg>(&m);
    return k && k->Key == "q" ? Cmd::Quit() : Cmd();
  };
  app.Draw = [] { return View{"blocked", false, ""}; };
  auto p = std::make_unique<Program>(std::move(app));
  Terminal t(pty.slave(), pty.slave());
  auto run = std::async(std::launch::async, [&] { return p->Run(t); });
  pty.readUntil("blocked");
  pty.type("q");
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(p->WaitCommands(10ms));
  p.reset();
  release.set_value();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!commandHeld.expired() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(commandHeld.expired());
  EXPECT_TRUE(pty.modesRestored());
}

TEST(Program, CommandThatThrowsEndsTheProgramWithAnError) {
  Pty pty;
  App app;
  app.Init = [] { return Cmd::Run([]() -> Msg { throw std::runtime_error("boom"); }); };
  app.Update = [](const Msg&) { return Cmd(); };
  app.Draw = [] { return View{"x", true, ""}; };
  Program p(app);
  Terminal t(pty.slave(), pty.slave());
  auto run = std::async(std::launch::async, [&] { return p.Run(t); });
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(run.get().Err, "a background task failed: boom");
  EXPECT_NE(pty.readUntil("\x1b[?1049l").find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(pty.modesRestored());
}

// A pipe that could not be made is reported with the reason it could not, whatever errno has
// become by the time the program runs.
TEST(Program, FailedWakePipeNamesItsOwnError) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks (a readable-memory probe through a pipe) need descriptors too.
  GTEST_SKIP() << "no descriptors to spare under the sanitizers";
#endif
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);  // no room for the two ends of a pipe
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  auto p = std::make_unique<Program>(App{});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  Pty pty;
  Terminal t(pty.slave(), pty.slave());
  errno = EINTR;  // what some later call left behind
  EXPECT_EQ(p->Run(t).Err, "creating a pipe: Too many open files");
  EXPECT_TRUE(pty.modesRestored());
}

}  // namespace
}  // namespace term
