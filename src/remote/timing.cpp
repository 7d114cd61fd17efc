#include "remote/timing.h"

#include <algorithm>
#include <cmath>

namespace voltrim::remote {

namespace {

bool known(double v) { return std::isfinite(v); }
int64_t ms(double seconds) { return std::llround(seconds * 1000); }
// A span over a count of the gaps in it; 0 without any.
int64_t every(int64_t spanMS, double gaps) {
  return known(gaps) && gaps >= 1 && spanMS > 0 ? std::llround(static_cast<double>(spanMS) / gaps)
                                                : 0;
}

// How long, up to newestMS, the host has been scraped within the five minutes before atMS,
// and how many gaps between samples that holds.
struct Observed {
  int64_t spanMS = 0;
  double gaps = 0;
};
Observed observed(const HostFacts& f, int64_t newestMS, int64_t atMS) {
  if (!known(f.firstS) || !known(f.samples5m)) return {};
  const int64_t first = ms(f.firstS);
  // Scraped all along: the five minutes hold as many gaps as samples.
  if (first < atMS - kFactsWindowMS) return {kFactsWindowMS, f.samples5m};
  // Since its first sample, which may have been found up to a step late.
  return {newestMS - first + kFirstStepMS, f.samples5m - 1};
}

}  // namespace

Timing TimingOf(const HostFacts& f, int64_t atMS) {
  Timing t;
  const bool current = known(f.newestS);
  if (!current && !known(f.seenS)) return t;
  const int64_t newest = ms(current ? f.newestS : f.seenS);
  const Observed seen = observed(f, newest, atMS);
  t.IntervalMS = every(seen.spanMS, seen.gaps);
  t.DataMS = newest;
  const bool textfile = known(f.mtimeS);
  if (textfile) t.DataMS = std::min(newest, ms(f.mtimeS));
  t.AgeMS = std::max<int64_t>(0, atMS - t.DataMS);
  if (!current || t.IntervalMS == 0) return t;
  const int64_t limit = 2 * t.IntervalMS;
  t.Stale = atMS - newest > limit;
  if (textfile) {
    const int64_t written = known(f.mtimeFirstS) ? ms(f.mtimeS) - ms(f.mtimeFirstS) : 0;
    t.Stale = t.Stale || atMS - ms(f.mtimeS) > limit + every(written, f.changes5m) + 1000;
  }
  return t;
}

}  // namespace voltrim::remote
