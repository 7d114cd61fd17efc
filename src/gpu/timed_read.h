// Reads that may block in the driver (the cards' fan speeds), made by worker threads while
// the caller goes on, and taken by a deadline. A round is handed to one worker, which reads
// one slot after another: one hand-off for all. Reads that no worker has taken a while after
// the caller came for the answers wait behind a slow one, and each is handed to a worker of
// its own, so a slow read holds up no other.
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

  // How long Await waits for a worker to take the reads of the round before it hands each
  // to a worker of its own. No fan file takes near this to answer, while the worker that
  // reads them may be kept from running for a few milliseconds on a busy machine.
  static constexpr std::chrono::milliseconds kStall{10};

  // One read per slot. Starts no thread yet: rounds start the workers they need, which are
  // kept for the rounds that follow.
  explicit TimedReads(std::vector<ReadFunc> reads);
  // Tells the workers to end; one blocked in a read ends when the read returns.
  ~TimedReads();
  TimedReads(const TimedReads&) = delete;
  TimedReads& operator=(const TimedReads&) = delete;

  // Starts a round: a worker reads the slots marked in wanted while the caller goes on. A
  // slot whose read from an earlier round is still under way is left out, so a read that
  // blocks for good is never started twice and holds one thread.
  void Start(const std::vector<bool>& wanted);
  // Waits until the round is done or deadline has passed; answers[i] is slot i's reading
  // when it came in this round, nothing otherwise. A late answer is discarded. The reads of
  // the round no worker has taken within kStall get a worker each, so that the slots behind a
  // slow read keep their readings.
  void Await(Clock::time_point deadline, std::vector<std::optional<int64_t>>& answers);
  // A read of the slot is under way, a late one included.
  bool Busy(size_t slot) const;

 private:
  struct Shared;
  struct Worker;
  // Wakes the workers in toWake_, called under the lock.
  void wakeCalled();

  std::shared_ptr<Shared> s_;
  std::vector<Worker*> toWake_;
};

}  // namespace voltrim::gpu
