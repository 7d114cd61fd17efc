#include "remote/timing.h"

#include <algorithm>
#include <cmath>

namespace voltrim::remote {

namespace {

bool known(double v) { return std::isfinite(v); }
int64_t ms(double seconds) { return std::llround(seconds * 1000); }
// The five minutes over a count of events in them; 0 without any.
int64_t every(double count) {
  return known(count) && count >= 1 ? std::llround(kFactsWindowMS / count) : 0;
}

}  // namespace

Timing TimingOf(const HostFacts& f, int64_t atMS) {
  Timing t;
  const bool current = known(f.newestS);
  if (!current && !known(f.seenS)) return t;
  const int64_t newest = ms(current ? f.newestS : f.seenS);
  t.IntervalMS = every(f.samples5m);
  t.DataMS = newest;
  const bool textfile = known(f.mtimeS);
  if (textfile) t.DataMS = std::min(newest, ms(f.mtimeS));
  t.AgeMS = std::max<int64_t>(0, atMS - t.DataMS);
  if (!current || t.IntervalMS == 0) return t;
  const int64_t limit = 2 * t.IntervalMS;
  t.Stale = atMS - newest > limit;
  if (textfile) t.Stale = t.Stale || atMS - ms(f.mtimeS) > limit + every(f.changes5m) + 1000;
  return t;
}

}  // namespace voltrim::remote
