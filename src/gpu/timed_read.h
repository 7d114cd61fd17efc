// Reads that may block in the driver (the cards' fan speeds), made on a worker thread: each
// round hands the worker all of them at once, and the caller takes the answers that came by a
// deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltrim::gpu {

class TimedReads {
 public:
  using ReadFunc = std::function<std::optional<int64_t>()>;
  using Clock = std::chrono::steady_clock;

  // One read per slot. Starts no thread yet: the first round with work does.
  explicit TimedReads(std::vector<ReadFunc> reads);
  // Tells the workers to end; one blocked in a read ends when the read returns.
  ~TimedReads();
  TimedReads(const TimedReads&) = delete;
  TimedReads& operator=(const TimedReads&) = delete;

  // Starts a round: the worker reads the slots marked in wanted, one after another, while the
  // caller goes on. A slot whose read from an earlier round is still under way is left out,
  // so a read that blocks for good is never started twice. A worker still stuck in the last
  // round is left to its read and a new one serves this round, so the other slots keep
  // their readings: each file that blocks for good costs one thread.
  void Start(const std::vector<bool>& wanted);
  // Waits until the round is done or deadline has passed; answers[i] is slot i's reading
  // when it came in this round, nothing otherwise. A late answer is discarded.
  void Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers);
  // A read of the slot is under way, a late one included.
  bool Busy(size_t slot) const;

 private:
  struct shared;
  std::shared_ptr<shared> s_;
};

}  // namespace voltrim::gpu
