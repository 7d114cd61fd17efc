// A simulated fleet of B70 cards whose state is a pure function of the wall clock, so that a
// dashboard, a test or a benchmark sees smooth, plausible motion on any machine. Every field of
// the records is filled, including those the plain v2 text cannot carry (GDDR channels, clock
// ranges, the critical power limit, link capabilities).
#pragma once

#include <cstdint>

#include "snapshot/snapshot.h"

namespace voltrim::sim {

inline constexpr int kSimMinCards = 1;
inline constexpr int kSimMaxCards = 16;
inline constexpr int kSimDefaultCards = 2;

// The fleet at the given wall-clock time (milliseconds since the Unix epoch). The same
// arguments always give the same snapshot. With two cards or more, card 1 is parked in C6.
// With jobs (the fleet the probe serves), card 0 runs a job of 105 s every 150 s, a process
// of its own each time, and nothing between two: no client busy and the card at its idle
// power; and every process says who runs it. Without, the load never stops.
snapshot::Snapshot simAt(int64_t timeMS, int cards, bool jobs = false);

// The energy card draws from fromMS to toMS in that fleet, in microjoules: what its energy
// counter grows by.
uint64_t simEnergyUJ(int64_t fromMS, int64_t toMS, int card, int cards, bool jobs);

}  // namespace voltrim::sim
