// Wall-clock readings. Modules that need a replaceable clock hold a function value
// initialised to one of these.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace voltrim::base {

using ClockFunc = std::function<int64_t()>;
// A wall-clock reading as a time point, as the records' CollectedAt holds it.
using WallClockFunc = std::function<std::chrono::system_clock::time_point()>;

// Nanoseconds since the Unix epoch, from the wall clock.
int64_t WallNowNS();
// Whole milliseconds since the Unix epoch, from the wall clock (fraction dropped).
int64_t WallNowMS();

}  // namespace voltrim::base
