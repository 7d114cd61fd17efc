// Replaying a capture of `voltrim --plain --format v2 --stream`: every run shows the captured
// record whose slot matches the wall clock, cycling through the capture at its own interval.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "collect/collector.h"
#include "snapshot/snapshot.h"

namespace voltrim::sim {

struct Capture {
  std::vector<snapshot::Snapshot> Records;
  int64_t IntervalMS = 1000;  // the capture's own interval

  // The record of the slot (nowMS / IntervalMS) mod the number of records.
  const snapshot::Snapshot& At(int64_t nowMS) const;
};

// The complete records of a capture, each ending with its end_sample line; a record cut off
// at the end of the text is left out.
std::vector<std::string_view> splitRecords(std::string_view text);

// Reads the records of a capture; name is used in messages. An error when none is complete.
std::pair<Capture, base::Error> parseCapture(std::string_view text, const std::string& name);
std::pair<Capture, base::Error> loadCapture(const std::string& path);

// A capture behind the Collector interface: each collection is the record of the current slot.
class ReplayCollector : public collect::Collector {
 public:
  ReplayCollector(Capture capture, base::ClockFunc nowMS)
      : capture_(std::move(capture)), nowMS_(std::move(nowMS)) {}

  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override;
  // A capture is what a native collector saw.
  std::string Kind() const override { return "native"; }

 private:
  const Capture capture_;
  const base::ClockFunc nowMS_;
};

// Reads the capture at path for replay along the clock nowMS.
std::pair<std::unique_ptr<ReplayCollector>, base::Error> OpenReplay(
    const std::string& path, base::ClockFunc nowMS = base::WallNowMS);

}  // namespace voltrim::sim
