// The recent past of each card: a fixed ring of its last readings, for the sparklines and
// charts. Memory is bounded: kHistorySamples samples of 24 bytes per card (14,400 bytes), for
// at most kHistoryCards cards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// 20 minutes at the default refresh of 2 s; 2.5 minutes at the fastest, 250 ms.
inline constexpr size_t kHistorySamples = 600;
// Cards past this many in a snapshot keep no history.
inline constexpr size_t kHistoryCards = 64;

// One card's readings of one collection.
struct Sample {
  int64_t atMS = 0;  // the collection's time, milliseconds since the Unix epoch
  float utilPct = 0;
  float powerMW = 0;
  float tempMC = 0;   // the hottest sensor
  float vramPct = 0;  // below 0: no VRAM reading

  bool operator==(const Sample&) const = default;
};
static_assert(sizeof(Sample) == 24, "the history's stated memory counts 24 bytes a sample");

// The last kHistorySamples samples, oldest first. The storage is taken once, at the first
// sample, and never grows after.
class SampleRing {
 public:
  void Push(const Sample& s);
  size_t Size() const { return buf_.size(); }
  // 0 is the oldest sample held.
  const Sample& At(size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
  // The same samples in the same order.
  bool operator==(const SampleRing& o) const;

 private:
  std::vector<Sample> buf_;
  size_t head_ = 0;  // the oldest sample once the ring is full
};

struct CardHistory {
  int64_t Index = 0;
  SampleRing Samples;

  bool operator==(const CardHistory&) const = default;
};

// The cards of the last snapshot, in its order, each with its ring.
struct History {
  std::vector<CardHistory> Cards;

  // The card's history, or none.
  const CardHistory* Of(int64_t index) const;
  bool operator==(const History&) const = default;
};

// The sample of one card in a snapshot.
Sample sampleOf(const snapshot::GPU& g, const snapshot::Snapshot& s);
// Adds one sample per card of the snapshot. A card the snapshot no longer has is dropped
// with its history; a new one starts empty.
void recordHistory(History& h, const snapshot::Snapshot& s);

}  // namespace voltrim::frontend
