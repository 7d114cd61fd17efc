/*
 * Converts the hand-set idle watts to milliwatts, and otherwise learns an idle power. IdleLearner
 * keeps a ring of recent idle-interval powers and, once enough are held, takes a low percentile of
 * them.
 */
#include "energy/idle.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"

namespace voltrim::energy {

std::pair<int64_t, base::Error> ParseIdleWatts(std::string_view value) {
  const std::string_view v = base::TrimSpace(value);
  if (v.empty()) return {-1, base::Error()};
  double watts = 0;
  // The negated range test also rejects NaN, since every comparison with NaN is false.
  if (!base::ParseFloat64(v, &watts) || !(watts >= 0 && watts <= 1000)) {
    return {-1, base::Error::New(std::string(kIdleWattsVar) + "=" + base::Quote(value) +
                                 " is not valid (use watts from 0 to 1000, such as 25 or 31.5)")};
  }
  // Rounds to the nearest milliwatt: "31.5" gives 31500.
  return {static_cast<int64_t>(std::llround(watts * 1000)), base::Error()};
}

void IdleLearner::Observe(int64_t powerMW) {
  if (set_ >= 0) return;
  recent_[next_] = std::max<int64_t>(powerMW, 0);
  next_ = (next_ + 1) % kIdleWindow;
  count_ = std::min(count_ + 1, kIdleWindow);
  if (count_ < kIdleMinIntervals) return;
  std::array<int64_t, kIdleWindow> sorted = recent_;  // on the stack: learning allocates nothing
  const auto n = static_cast<std::ptrdiff_t>(count_);
  // With 5 held, rank is 4*10/100 = 0, the lowest; with a full ring of 120, it is 119*10/100 = 11.
  const std::ptrdiff_t rank = (n - 1) * static_cast<std::ptrdiff_t>(kIdlePercentile) / 100;
  // Only the first n slots are searched: until the ring wraps, the slots past count_ are still
  // zero and would drag the percentile down.
  std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + n);
  learned_ = sorted[static_cast<size_t>(rank)];
}

}  // namespace voltrim::energy
