// One card's energy over one interval, split: the arithmetic of the account, in whole
// microjoules so that the parts always add up to the card's energy exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace voltrim::energy {

// What is known of one card over one interval.
struct Interval {
  uint64_t EnergyUJ = 0;    // from the card's counter
  int64_t SpanNS = 0;       // the time it took
  int64_t IdleMW = -1;      // the card's idle power; -1 while not learned
  bool Unmeasured = false;  // some of the card's work in it could not be measured
};

struct IntervalSplit {
  uint64_t IdleUJ = 0;
  uint64_t UnattributedUJ = 0;
  std::vector<uint64_t> ProcessUJ;  // one per weight; all of them and the two above add up
                                    // to the interval's energy
};

// Splits an interval between idle, the processes (by weights: their busy time, see
// ledger.h) and unattributed. Idle takes the idle power over the span, at most the whole
// energy; the rest, the active energy, goes to the processes in proportion to their weights,
// or to unattributed as a whole when the idle power is not known yet (then the idle share is
// unattributed too), when some work could not be measured, or when no process was busy. out's
// storage is reused.
void splitInterval(const Interval& in, const std::vector<uint64_t>& weights, IntervalSplit& out);

// Shares of total in proportion to weights, in whole units: each rounded down, and the units
// that leaves over one each to the first processes with a weight, so that the shares add up
// to total exactly (and each is within one unit of its exact proportion). Zero weights, or
// none, give zero shares. shares' storage is reused.
void apportion(uint64_t total, const std::vector<uint64_t>& weights, std::vector<uint64_t>& shares);

// The energy a power draws over a span: milliwatts times nanoseconds, in microjoules (rounded
// down, and at most UINT64_MAX).
uint64_t energyOf(int64_t powerMW, int64_t spanNS);

}  // namespace voltrim::energy
