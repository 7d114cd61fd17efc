// Durations as short text with units.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace voltrim::frontend {

// The shortest text with units: below a second in ns, µs or ms with a fraction only where
// needed (250ms, 1.5ms); from a second on, seconds with up to nine fraction digits and no
// trailing zeros, after minutes and hours where present (2s, 1.25s, 1m30s, 1h0m0s). Zero is
// "0s".
std::string durationText(std::chrono::nanoseconds d);

// How old something is, in whole seconds and no more than two units: 0s, 42s, 2m05s, 3h07m
// (below 0: 0s).
std::string ageText(int64_t ms);

}  // namespace voltrim::frontend
