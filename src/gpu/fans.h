// The cards' fan speeds. A fan read may block in the driver, so the reads run on worker
// threads while the rest of a collection goes on: one hand-off per collection for all cards,
// and a read that blocks holds the collection up for at most the time-out, and the other
// cards' fans not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/discover.h"
#include "gpu/timed_read.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

class Fans {
 public:
  static constexpr std::chrono::nanoseconds kTimeout = std::chrono::milliseconds(1500);

  // One read per card: its hwmon fan1_input, or none without an xe hwmon directory.
  explicit Fans(const std::vector<card>& cards, std::chrono::nanoseconds timeout = kTimeout);
  // The reads given, one per card index (an empty function for a card without a fan file).
  Fans(const std::vector<TimedReads::ReadFunc>& reads, std::chrono::nanoseconds timeout);

  // Starts reading the fans of the cards that are awake; the time-out runs from here.
  void Start(const std::vector<card>& cards);
  // Waits for those reads until the time-out, then gives the card records whose fan was read
  // their FanRPM and Raw "fan_rpm". A fan not read in time gives no reading.
  void Fill(std::vector<snapshot::GPU>& gpus);
  // A read of the card's fan is under way, a late one included.
  bool Busy(size_t cardIdx) const { return reads_.Busy(cardIdx); }

 private:
  TimedReads reads_;
  std::vector<bool> has_;  // the card has a fan read
  std::chrono::nanoseconds timeout_;
  TimedReads::Clock::time_point deadline_;
  std::vector<bool> wanted_;
  std::vector<std::optional<int64_t>> answers_;
};

}  // namespace voltrim::gpu
