// Durations as short text with units.
#pragma once

#include <chrono>
#include <string>

namespace voltrim::frontend {

// The shortest text with units: below a second in ns, µs or ms with a fraction only where
// needed (250ms, 1.5ms); from a second on, seconds with up to nine fraction digits and no
// trailing zeros, after minutes and hours where present (2s, 1.25s, 1m30s, 1h0m0s). Zero is
// "0s".
std::string durationText(std::chrono::nanoseconds d);

}  // namespace voltrim::frontend
