#include "gpu/timed_read.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace voltrim::gpu {

// Shared with the thread, which may outlive the reader while it is blocked.
struct TimedReader::shared {
  explicit shared(ReadFunc f) : read(std::move(f)) {}
  const ReadFunc read;
  mutable std::mutex mu;
  std::condition_variable toThread, toCaller;
  bool started = false, stop = false, busy = false;
  uint64_t asked = 0, answered = 0;  // request numbers, so a late answer is never taken
  std::optional<int64_t> value;

  void serve() {
    std::unique_lock lock(mu);
    for (;;) {
      toThread.wait(lock, [&] { return stop || asked != answered; });
      if (stop) return;
      const uint64_t n = asked;
      lock.unlock();
      std::optional<int64_t> v = read();
      lock.lock();
      value = v;
      answered = n;
      busy = false;  // cleared with the answer, so the caller's next Read may start one
      toCaller.notify_all();
    }
  }
};

TimedReader::TimedReader(ReadFunc read) : s_(std::make_shared<shared>(std::move(read))) {}

TimedReader::~TimedReader() {
  std::lock_guard lock(s_->mu);
  s_->stop = true;
  s_->toThread.notify_one();
}

std::optional<int64_t> TimedReader::Read(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(s_->mu);
  if (s_->busy) return std::nullopt;
  if (!s_->started) {
    try {
      std::thread([s = s_] { s->serve(); }).detach();
    } catch (const std::system_error&) {
      return std::nullopt;  // no thread to be had: no reading this time
    }
    s_->started = true;
  }
  s_->busy = true;
  const uint64_t n = ++s_->asked;
  s_->toThread.notify_one();
  if (!s_->toCaller.wait_for(lock, timeout, [&] { return s_->answered == n; })) {
    return std::nullopt;
  }
  return s_->value;
}

bool TimedReader::Busy() const {
  std::lock_guard lock(s_->mu);
  return s_->busy;
}

}  // namespace voltrim::gpu
