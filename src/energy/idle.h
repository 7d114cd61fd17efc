// A card's idle power: what it draws with nothing to do, learned from the intervals in which no
// client was busy, or set by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace voltrim::energy {

// The intervals a learned idle power looks back over: the most recent ones, so that it follows
// a card that warms up or settles, rather than keeping what it learned first.
inline constexpr size_t kIdleWindow = 120;
// Idle intervals needed before an idle power is given at all.
inline constexpr size_t kIdleMinIntervals = 5;
// The percentile of their power taken: a low one, so that an interval the card spent partly
// busy (work the clients' counters did not show yet) does not raise it.
inline constexpr size_t kIdlePercentile = 10;

// The variable that sets every card's idle power by hand, in watts.
inline constexpr const char* kIdleWattsVar = "VOLTRIM_IDLE_WATTS";
// Its value in milliwatts: -1 when it is unset or blank (the idle power is learned), an error
// for anything but a number of watts from 0 to 1000 ("25", "31.5").
std::pair<int64_t, base::Error> ParseIdleWatts(std::string_view value);

class IdleLearner {
 public:
  // setMW ≥ 0 is the idle power given by hand, which nothing changes; -1 learns it.
  explicit IdleLearner(int64_t setMW = -1) : set_(setMW) {}

  // The card's average power over an interval in which no client was busy.
  void Observe(int64_t powerMW);
  // The idle power in milliwatts, or -1 while fewer than kIdleMinIntervals were seen.
  int64_t IdleMW() const { return set_ >= 0 ? set_ : learned_; }

 private:
  int64_t set_;
  int64_t learned_ = -1;
  std::array<int64_t, kIdleWindow> recent_{};  // a ring of the last powers
  size_t count_ = 0;                           // how many it holds
  size_t next_ = 0;                            // where the next one goes
};

}  // namespace voltrim::energy
