// Reads that may block in the driver (the cards' fan speeds), each made by a worker thread of
// its own slot, so that a slow one holds up no other: each round hands the workers their reads
// at once, and the caller takes the answers that came by a deadline.
#pragma once

#include <chrono>
#include <cstddef>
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

  // One read per slot. Starts no thread yet: a slot's first read starts its worker, which is
  // kept for the rounds that follow.
  explicit TimedReads(std::vector<ReadFunc> reads);
  // Tells the workers to end; one blocked in a read ends when the read returns.
  ~TimedReads();
  TimedReads(const TimedReads&) = delete;
  TimedReads& operator=(const TimedReads&) = delete;

  // Starts a round: the workers of the slots marked in wanted read at the same time while the
  // caller goes on. A slot whose read from an earlier round is still under way is left out,
  // so a read that blocks for good is never started twice and holds its slot's one thread;
  // the other slots keep their readings.
  void Start(const std::vector<bool>& wanted);
  // Waits until the round is done or deadline has passed; answers[i] is slot i's reading
  // when it came in this round, nothing otherwise. A late answer is discarded.
  void Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers);
  // A read of the slot is under way, a late one included.
  bool Busy(size_t slot) const;

 private:
  struct shared;
  std::shared_ptr<shared> s_;
  std::vector<size_t> handed_;  // the slots of the current round
};

}  // namespace voltrim::gpu
