#include "gpu/timed_read.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace voltrim::gpu {

// A worker sleeps on a word of its own rather than on a condition variable: waking it then
// costs one futex call on each side, where a condition variable adds a wake of its mutex
// after every wait. Everything the word announces is handed over under the mutex.
struct TimedReads::Worker {
  std::atomic<uint32_t> go{0};  // a new value calls it to the current round
  bool idle = true;             // waiting to be called; guarded by the mutex
};

// Shared with the workers, which may outlive the owner while one is blocked.
struct TimedReads::Shared {
  struct Slot {
    bool underWay = false;
    uint32_t round = 0;  // the round whose answer value holds
    std::optional<int64_t> value;
  };

  explicit Shared(std::vector<ReadFunc> r) : reads(std::move(r)), slots(reads.size()) {
    workers.reserve(reads.size());
    job.reserve(reads.size());
  }

  const std::vector<ReadFunc> reads;
  std::mutex mu;  // guards everything below
  std::condition_variable toCaller;
  bool callerWaits = false;  // Await waits on toCaller
  std::vector<Slot> slots;
  std::vector<std::unique_ptr<Worker>> workers;  // every one started, for as long as this lives
  std::vector<size_t> job;                       // the slots of the current round, in order
  size_t taken = 0;                              // job[taken..] wait for a worker
  size_t pending = 0;                            // reads of the current round not answered yet
  size_t coming = 0;                             // workers called that are not at work yet
  uint32_t round = 0;
  bool stop = false;

  // A worker: once called, takes the round's reads one after another while any wait, then
  // waits to be called again.
  void serve(Worker& w) {
    std::unique_lock lock(mu);
    uint32_t called = 0;  // as it was made
    for (;;) {
      lock.unlock();
      w.go.wait(called);
      lock.lock();
      if (stop) return;
      coming--;
      while (!stop && taken < job.size()) {
        const size_t i = job[taken++];
        const uint32_t r = round;
        slots[i].underWay = true;
        lock.unlock();
        std::optional<int64_t> v = reads[i]();
        lock.lock();
        slots[i] = {false, r, v};
        if (r == round && --pending == 0 && callerWaits) toCaller.notify_all();
      }
      if (stop) return;
      w.idle = true;
      called = w.go.load();
    }
  }

  // Under the lock: as many workers as the round's reads and those still under way could
  // keep busy, so that a read never waits for a thread to be made. Made once and kept.
  static void hire(const std::shared_ptr<Shared>& s) {
    size_t need = s->job.size();
    for (const Slot& sl : s->slots) need += sl.underWay ? 1 : 0;
    while (s->workers.size() < need) {
      Worker* w = s->workers.emplace_back(std::make_unique<Worker>()).get();
      try {
        std::thread([s, w] { s->serve(*w); }).detach();
      } catch (const std::system_error&) {
        s->workers.pop_back();
        return;
      }
    }
  }

  // Under the lock: sees to it that n workers come to the round, counting those called before
  // that are not at work yet; the idle ones called go into toWake, to be woken once the lock
  // is let go. How many are coming.
  size_t call(size_t n, std::vector<Worker*>& toWake) {
    for (auto w = workers.begin(); coming < n && w != workers.end(); ++w) {
      if (!(*w)->idle) continue;
      (*w)->idle = false;
      (*w)->go.fetch_add(1);
      toWake.push_back(w->get());
      coming++;
    }
    return coming;
  }
};

TimedReads::TimedReads(std::vector<ReadFunc> reads)
    : s_(std::make_shared<Shared>(std::move(reads))) {
  toWake_.reserve(s_->slots.size());
}

TimedReads::~TimedReads() {
  {
    std::lock_guard lock(s_->mu);
    s_->stop = true;
    for (const auto& w : s_->workers) {
      w->go.fetch_add(1);
      toWake_.push_back(w.get());
    }
  }
  wakeCalled();
}

void TimedReads::wakeCalled() {
  for (Worker* w : toWake_) w->go.notify_all();
  toWake_.clear();
}

void TimedReads::Start(const std::vector<bool>& wanted) {
  {
    std::lock_guard lock(s_->mu);
    s_->round++;
    s_->job.clear();
    s_->taken = 0;
    for (size_t i = 0; i < s_->slots.size() && i < wanted.size(); i++) {
      if (wanted[i] && !s_->slots[i].underWay) s_->job.push_back(i);
    }
    Shared::hire(s_);
    // Without a thread to read them, the slots have no reading this time.
    if (!s_->job.empty() && s_->call(1, toWake_) == 0) s_->job.clear();
    s_->pending = s_->job.size();
  }
  wakeCalled();
}

void TimedReads::Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers) {
  std::unique_lock lock(s_->mu);
  const uint32_t r = s_->round;
  const auto done = [&] { return s_->pending == 0; };
  s_->callerWaits = true;
  if (!s_->toCaller.wait_until(lock, std::min(deadline, Clock::now() + kStall), done) &&
      s_->taken < s_->job.size()) {
    s_->call(s_->job.size() - s_->taken, toWake_);
    lock.unlock();
    wakeCalled();
    lock.lock();
  }
  s_->toCaller.wait_until(lock, deadline, done);
  s_->callerWaits = false;
  answers.resize(s_->slots.size());
  for (size_t i = 0; i < s_->slots.size(); i++) {
    answers[i] = s_->slots[i].round == r ? s_->slots[i].value : std::nullopt;
  }
}

bool TimedReads::Busy(size_t slot) const {
  std::lock_guard lock(s_->mu);
  return slot < s_->slots.size() && s_->slots[slot].underWay;
}

}  // namespace voltrim::gpu
