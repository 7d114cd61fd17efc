#include "term/runtime/program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lowlevel/unique_fd.h"
#include "term/runtime/frame.h"
#include "term/runtime/keys.h"
#include "term/runtime/signals.h"
#include "term/runtime/terminal.h"
#include "term/runtime/workers.h"

namespace term {

namespace {

using Clock = std::chrono::steady_clock;

// Reads and returns what is in a non-blocking pipe.
std::string drain(int fd) {
  std::string got;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return got;
  }
}

bool isTermination(int sig) {
  return sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT;
}

// now + d, kept within the clock's range for any d.
Clock::time_point dueAfter(std::chrono::nanoseconds d) {
  const auto now = Clock::now();
  if (d <= std::chrono::nanoseconds::zero()) return now;
  const auto room = Clock::time_point::max() - now;
  return d >= room ? Clock::time_point::max()
                   : now + std::chrono::duration_cast<Clock::duration>(d);
}

struct Timer {
  Clock::time_point due;
  Cmd::Func fn;
};

// One run of the loop on one terminal.
class Loop {
 public:
  Loop(App& app, Terminal& t, detail::Workers& workers, int signal_fd)
      : app_(app), t_(t), workers_(workers), signal_fd_(signal_fd) {}

  Result run() {
    exec(app_.Init ? app_.Init() : Cmd());
    resized();
    while (!quit_) {
      dispatch();
      if (quit_) break;
      draw();
      wait();
    }
    return result_;
  }

 private:
  void exec(const Cmd& c) {
    switch (c.kind()) {
      case Cmd::Kind::None:
        return;
      case Cmd::Kind::Run:
        return spawn(c.func());
      case Cmd::Kind::Timer:
        return arm(dueAfter(c.delay()), c.func());
      case Cmd::Kind::Batch:
        for (const Cmd& child : c.children()) exec(child);
        return;
      case Cmd::Kind::Quit:
        quit_ = true;
        return;
    }
  }

  // Timers are kept in the order they fall due; equal ones in the order they were set.
  void arm(Clock::time_point due, const Cmd::Func& fn) {
    const auto at = std::upper_bound(timers_.begin(), timers_.end(), due,
                                     [](Clock::time_point d, const Timer& t) { return d < t.due; });
    timers_.insert(at, {due, fn});
  }

  void spawn(const Cmd::Func& fn) {
    if (std::string err = workers_.Submit(fn); !err.empty()) stop(std::move(err));
  }

  void stop(std::string err) {
    if (result_.Err.empty()) result_.Err = std::move(err);
    quit_ = true;
  }

  // Hands every waiting message to the update function, in order; a quit drops the rest.
  void dispatch() {
    while (!inbox_.empty() && !quit_) {
      Msg msg = std::move(inbox_.front());
      inbox_.pop_front();
      dirty_ = true;
      if (app_.Update) exec(app_.Update(msg));
    }
  }

  void draw() {
    if (!dirty_ || !app_.Draw) return;
    dirty_ = false;
    const View v = app_.Draw();
    if (t_.Apply(v.AltScreen, v.Background)) frame_.Invalidate();
    t_.Write(frame_.Frame(v.Content, height_));
  }

  void resized() {
    const Size s = t_.GetSize();
    height_ = s.Height;
    frame_.Invalidate();
    inbox_.emplace_back(WindowSizeMsg{s.Width, s.Height});
  }

  int timeoutMS(Clock::time_point now) const {
    std::optional<Clock::time_point> next = keys_.Deadline();
    if (!timers_.empty() && (!next || timers_.front().due < *next)) next = timers_.front().due;
    if (!next) return -1;
    if (*next <= now) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count();
    const int64_t ms = ns / 1000000 + (ns % 1000000 != 0);  // never wake before it is due
    return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
  }

  // Waits for the next event and turns what happened into messages.
  void wait() {
    pollfd fds[3] = {
        {signal_fd_, POLLIN, 0}, {workers_.WakeFd(), POLLIN, 0}, {t_.InFd(), POLLIN, 0}};
    const int n = ::poll(fds, 3, timeoutMS(Clock::now()));
    if (n < 0 && errno != EINTR)
      return stop(std::string("waiting for input: ") + std::strerror(errno));
    if (fds[0].revents) signals();
    if (quit_) return;
    if (fds[1].revents) finished();
    if (fds[2].revents) input();
    expire(Clock::now());
  }

  void signals() {
    for (char c : drain(signal_fd_)) {
      const int sig = static_cast<unsigned char>(c);
      if (isTermination(sig)) {
        result_.Signal = sig;
        quit_ = true;
        return;
      }
      if (sig == SIGTSTP) {
        t_.Suspend();
        ::kill(::getpid(), SIGSTOP);
      } else if (sig == SIGCONT) {
        if (std::string err = t_.Resume(); !err.empty()) return stop(std::move(err));
        resized();
      } else if (sig == SIGWINCH) {
        resized();
      }
    }
  }

  void finished() {
    if (std::string failure = workers_.Take(inbox_); !failure.empty()) stop(std::move(failure));
  }

  void input() {
    char buf[4096];
    const ssize_t n = ::read(t_.InFd(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      return stop(n == 0 ? "the terminal closed"
                         : std::string("reading the terminal: ") + std::strerror(errno));
    }
    std::vector<std::string> keys;
    keys_.Feed(std::string_view(buf, static_cast<size_t>(n)), Clock::now(), keys);
    for (auto& k : keys) inbox_.emplace_back(KeyMsg{std::move(k)});
  }

  void expire(Clock::time_point now) {
    if (auto d = keys_.Deadline(); d && *d <= now) {
      std::vector<std::string> keys;
      keys_.Expire(keys);
      for (auto& k : keys) inbox_.emplace_back(KeyMsg{std::move(k)});
    }
    auto due = timers_.begin();
    while (due != timers_.end() && due->due <= now) {
      inbox_.push_back(due->fn());
      ++due;
    }
    timers_.erase(timers_.begin(), due);
  }

  App& app_;
  Terminal& t_;
  detail::Workers& workers_;
  int signal_fd_;
  std::deque<Msg> inbox_;
  std::vector<Timer> timers_;
  KeyDecoder keys_;
  FrameWriter frame_;
  int height_ = 0;
  bool dirty_ = true;
  bool quit_ = false;
  Result result_;
};

}  // namespace

Program::Program(App app) : app_(std::move(app)), workers_(std::make_shared<detail::Workers>()) {}

Program::~Program() { workers_->Close(); }

Result Program::Run() {
  auto [terminal, err] = Terminal::Open();
  if (!terminal) return {err, 0};
  return Run(*terminal);
}

Result Program::Run(Terminal& terminal) {
  const lowlevel::Pipe signal_pipe = lowlevel::MakePipe(O_CLOEXEC | O_NONBLOCK);
  // Each pipe names its own failure: errno has moved on since the workers made theirs.
  if (const int err = signal_pipe.err ? signal_pipe.err : workers_->WakeError()) {
    return {std::string("creating a pipe: ") + std::strerror(err), 0};
  }
  detail::SignalGuard guard(signal_pipe.write.get());
  if (std::string err = terminal.Start(); !err.empty()) return {err, 0};
  Result result;
  try {
    result = Loop(app_, terminal, *workers_, signal_pipe.read.get()).run();
  } catch (const std::exception& e) {
    result.Err = e.what();
  }
  terminal.Restore();
  // A termination signal that came in while the terminal was being given back.
  for (char c : drain(signal_pipe.read.get())) {
    const int sig = static_cast<unsigned char>(c);
    if (result.Signal == 0 && isTermination(sig)) result.Signal = sig;
  }
  return result;
}

bool Program::WaitCommands(std::chrono::milliseconds timeout) { return workers_->Wait(timeout); }

}  // namespace term
