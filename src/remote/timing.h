// How fresh a host's data is, from what the server says of its samples and of its textfile.
#pragma once

#include <cstdint>
#include <limits>

namespace voltrim::remote {

// What the server says of one host, times in seconds since the epoch; NaN where it says
// nothing.
struct HostFacts {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double newestS = kNone;      // its newest sample that is still current
  double samples5m = kNone;    // how many samples it had in the last five minutes
  double firstS = kNone;       // its first sample in them, found to within kFirstStepMS late;
                               // before them when it has had samples all along
  double seenS = kNone;        // its last sample within the window, current or not
  double mtimeS = kNone;       // when its textfile was last written (node_exporter's route)
  double mtimeFirstS = kNone;  // the oldest time the file had in the last five minutes
  double changes5m = kNone;    // how often the file's time changed in them
};

inline constexpr int64_t kFactsWindowMS = 300'000;  // five minutes
inline constexpr int64_t kFirstStepMS = 5000;

struct Timing {
  int64_t DataMS = 0;      // when the data was taken; 0 when nothing tells
  int64_t AgeMS = 0;       // at the time asked about
  int64_t IntervalMS = 0;  // the scrape interval; 0 when unknown
  bool Stale = false;
};

// A host's timing at atMS. Its scrape interval is the time it has been scraped within the
// five minutes (all of them, or since its first sample) over the samples in that time. It is
// stale when its newest sample is older than two scrape intervals; when its data comes
// through a textfile, also when the file is older than two scrape intervals, one interval of
// the file's own writing (the time between its oldest and newest writes over the changes)
// and the second the file's time is cut to: node_exporter serves a file whose writer has
// stopped as if it were new.
Timing TimingOf(const HostFacts& f, int64_t atMS);

}  // namespace voltrim::remote
