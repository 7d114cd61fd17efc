#include "gpu/timed_read.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace voltrim::gpu {
namespace {

// A worker sleeps on a futex word of its own rather than a condition variable: waking it
// then costs one system call on each side, where a condition variable adds a wake of its
// mutex after every wait. Everything the word announces is handed over under the mutex.
using futexWord = std::atomic<uint32_t>;
static_assert(sizeof(futexWord) == sizeof(uint32_t) && futexWord::is_always_lock_free);

void futexWait(futexWord& word, uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void futexWake(futexWord& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace

// Shared with the workers, which may outlive the owner while one is blocked.
struct TimedReads::shared {
  struct slot {
    futexWord go{0};       // the round its worker is to read for; a new value wakes it
    bool started = false;  // its worker runs
    bool underWay = false;
    uint32_t round = 0;  // the round whose answer value holds
    std::optional<int64_t> value;
  };

  explicit shared(std::vector<ReadFunc> r) : reads(std::move(r)), slots(reads.size()) {}

  const std::vector<ReadFunc> reads;
  std::mutex mu;  // guards everything below but the slots' go words
  std::condition_variable toCaller;
  bool callerWaits = false;  // Await waits on toCaller
  std::vector<slot> slots;
  uint32_t round = 0;  // the current round
  size_t pending = 0;  // reads of the current round not answered yet
  bool stop = false;

  // Slot i's worker: a read for every round it is handed, until the owner goes.
  void serve(size_t i) {
    slot& sl = slots[i];
    uint32_t served = 0;
    for (;;) {
      uint32_t r;
      while ((r = sl.go.load()) == served) futexWait(sl.go, served);
      served = r;
      {
        std::lock_guard lock(mu);
        if (stop) return;
      }
      std::optional<int64_t> v = reads[i]();
      std::lock_guard lock(mu);
      sl.underWay = false;
      sl.round = served;
      sl.value = v;
      if (stop) return;
      if (served == round && --pending == 0 && callerWaits) toCaller.notify_all();
    }
  }

  // Under the lock: starts slot i's worker. False when no thread could be started.
  static bool startWorker(const std::shared_ptr<shared>& s, size_t i) {
    try {
      std::thread([s, i] { s->serve(i); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    s->slots[i].started = true;
    return true;
  }
};

TimedReads::TimedReads(std::vector<ReadFunc> reads)
    : s_(std::make_shared<shared>(std::move(reads))) {
  handed_.reserve(s_->slots.size());
}

TimedReads::~TimedReads() {
  {
    std::lock_guard lock(s_->mu);
    s_->stop = true;
    for (shared::slot& sl : s_->slots) sl.go.fetch_add(1);
  }
  for (shared::slot& sl : s_->slots) {
    if (sl.started) futexWake(sl.go);
  }
}

void TimedReads::Start(const std::vector<bool>& wanted) {
  {
    std::lock_guard lock(s_->mu);
    const uint32_t r = ++s_->round;
    s_->pending = 0;
    handed_.clear();
    for (size_t i = 0; i < s_->slots.size() && i < wanted.size(); i++) {
      shared::slot& sl = s_->slots[i];
      if (!wanted[i] || sl.underWay) continue;
      // Without a thread to read it, the slot has no reading this time.
      if (!sl.started && !shared::startWorker(s_, i)) continue;
      sl.underWay = true;
      sl.go.store(r);
      s_->pending++;
      handed_.push_back(i);
    }
  }
  // Only the slots' workers sleep on their words; the lock is let go first.
  for (size_t i : handed_) futexWake(s_->slots[i].go);
}

void TimedReads::Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers) {
  std::unique_lock lock(s_->mu);
  const uint32_t r = s_->round;
  if (s_->pending != 0) {
    s_->callerWaits = true;
    s_->toCaller.wait_until(lock, deadline, [&] { return s_->pending == 0; });
    s_->callerWaits = false;
  }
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
