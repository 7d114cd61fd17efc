#include "term/runtime/workers.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace term::detail {
namespace {

// A thread with nothing to do for this long ends.
constexpr auto kIdleLife = std::chrono::seconds(60);

}  // namespace

Workers::Workers() : wake_(lowlevel::MakePipe(O_CLOEXEC | O_NONBLOCK)) {}

Workers::~Workers() = default;

std::string Workers::Submit(Cmd::Func fn) {
  std::unique_lock lock(mu_);
  running_++;
  jobs_.push_back(std::move(fn));
  // Every queued job has an idle thread of its own, or gets a new one. The lock is let go
  // before the wake-up, so that the woken thread does not at once block on it again.
  const bool idle_thread = static_cast<int>(jobs_.size()) <= idle_;
  lock.unlock();
  if (idle_thread) {
    jobs_cv_.notify_one();
    return "";
  }
  try {
    // The thread holds the workers alive: it may outlive the program that started it.
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  } catch (const std::system_error& e) {
    lock.lock();
    if (!jobs_.empty()) jobs_.pop_back();
    running_--;
    return std::string("starting a background task: ") + e.what();
  }
  return "";
}

void Workers::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      Cmd::Func fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      Msg msg;
      std::string failure;
      try {
        msg = fn();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown exception";
      }
      fn = nullptr;  // what the command holds is let go outside the lock
      lock.lock();
      finish(std::move(msg), failure);
      // The loop is woken with the lock free, so its Take does not wait for this thread.
      lock.unlock();
      done_cv_.notify_all();
      const char b = 1;
      [[maybe_unused]] ssize_t w = ::write(wake_.write.get(), &b, 1);
      lock.lock();
      continue;
    }
    if (closing_) return;
    idle_++;
    const auto woke = jobs_cv_.wait_for(lock, kIdleLife);
    idle_--;
    if (woke == std::cv_status::timeout && jobs_.empty()) return;
  }
}

// Called with the lock held.
void Workers::finish(Msg msg, const std::string& failure) {
  running_--;
  if (!closing_) {
    if (failure.empty()) {
      done_.push_back(std::move(msg));
    } else if (failure_.empty()) {
      failure_ = "a background task failed: " + failure;
    }
  }
}

std::string Workers::Take(std::deque<Msg>& out) {
  char buf[256];
  while (::read(wake_.read.get(), buf, sizeof buf) > 0) {
  }
  std::lock_guard lock(mu_);
  while (!done_.empty()) {
    out.push_back(std::move(done_.front()));
    done_.pop_front();
  }
  return failure_;
}

bool Workers::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return done_cv_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

void Workers::Close() {
  std::lock_guard lock(mu_);
  closing_ = true;
  running_ -= static_cast<int>(jobs_.size());
  jobs_.clear();
  done_.clear();
  jobs_cv_.notify_all();
  done_cv_.notify_all();
}

}  // namespace term::detail
