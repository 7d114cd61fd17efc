#include "gpu/timed_read.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace voltrim::gpu {
namespace {

// The worker sleeps on a futex word of its own rather than a condition variable: waking it
// then costs one system call on each side, where a condition variable adds a wake of its
// mutex after every wait. Everything the word announces is handed over under the mutex.
using futexWord = std::atomic<uint32_t>;
static_assert(sizeof(futexWord) == sizeof(uint32_t) && futexWord::is_always_lock_free);

void futexWait(futexWord& word, uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void futexWakeAll(futexWord& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

}  // namespace

// Shared with the workers, which may outlive the owner while one is blocked.
struct TimedReads::shared {
  struct slot {
    bool underWay = false;
    uint32_t round = 0;  // the round whose answer value holds
    std::optional<int64_t> value;
  };

  explicit shared(std::vector<ReadFunc> r) : reads(std::move(r)), slots(reads.size()) {
    job.reserve(reads.size());
  }

  const std::vector<ReadFunc> reads;
  futexWord round{0};  // the current round; a new value (or the end) wakes the worker
  std::mutex mu;       // guards everything below
  std::condition_variable toCaller;
  bool callerWaits = false;  // Await waits on toCaller
  std::vector<slot> slots;
  std::vector<size_t> job;  // the slots of the current round, in order
  uint32_t done = 0;        // the last round a worker finished
  uint64_t worker = 0;      // the worker that serves rounds; 0 when there is none
  uint64_t workers = 0;     // workers ever started, to name the next one
  bool stop = false;

  // A worker's loop, from the round after served. It leaves once another worker has taken
  // over, which happens only while it is blocked in a read, so a replaced worker never
  // touches the new round's slots.
  void serve(uint64_t me, uint32_t served) {
    for (;;) {
      while (round.load() == served) futexWait(round, served);
      std::unique_lock lock(mu);
      if (stop || worker != me) return;
      served = round.load();
      for (size_t i : job) {
        slots[i].underWay = true;
        lock.unlock();
        std::optional<int64_t> v = reads[i]();
        lock.lock();
        slots[i] = {false, served, v};
        if (stop || worker != me) return;
      }
      done = served;
      if (callerWaits) toCaller.notify_all();
    }
  }

  // Under the lock: a new worker serves the rounds from the current one on. False when no
  // thread could be started.
  static bool startWorker(const std::shared_ptr<shared>& s) {
    const uint64_t me = s->workers + 1;
    const uint32_t before = s->round.load() - 1;
    try {
      std::thread([s, me, before] { s->serve(me, before); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    s->workers = me;
    s->worker = me;
    return true;
  }
};

TimedReads::TimedReads(std::vector<ReadFunc> reads)
    : s_(std::make_shared<shared>(std::move(reads))) {}

TimedReads::~TimedReads() {
  {
    std::lock_guard lock(s_->mu);
    s_->stop = true;
    s_->round++;
  }
  futexWakeAll(s_->round);
}

void TimedReads::Start(const std::vector<bool>& wanted) {
  {
    std::lock_guard lock(s_->mu);
    // The last round is still unfinished past its deadline: its worker is stuck in a read.
    if (s_->done != s_->round.load()) s_->worker = 0;
    const uint32_t r = s_->round.load() + 1;
    s_->job.clear();
    for (size_t i = 0; i < s_->slots.size() && i < wanted.size(); i++) {
      if (wanted[i] && !s_->slots[i].underWay) s_->job.push_back(i);
    }
    s_->round.store(r);
    if (s_->job.empty() || (s_->worker == 0 && !shared::startWorker(s_))) {
      s_->job.clear();  // nothing to read, or no thread to read it: no reading this time
      s_->done = r;
      return;
    }
  }
  futexWakeAll(s_->round);  // only the serving worker sleeps on it; the lock is let go first
}

void TimedReads::Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers) {
  std::unique_lock lock(s_->mu);
  const uint32_t r = s_->round.load();
  if (s_->done != r) {
    s_->callerWaits = true;
    s_->toCaller.wait_until(lock, deadline, [&] { return s_->done == r; });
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
