// Replaying a capture of `voltrim --plain --format v2 --stream`: every collection shows the
// captured record whose slot matches the wall clock, cycling through the capture at its own
// interval.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/error.h"
#include "collect/collector.h"
#include "sim/capture.h"

namespace voltrim::sim {

class ReplayCollector : public collect::Collector {
 public:
  ReplayCollector(std::unique_ptr<const Capture> capture, base::ClockFunc nowMS)
      : capture_(std::move(capture)), nowMS_(std::move(nowMS)) {}

  // The record is read from the file again; an error only when the file changed under us.
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override;
  // A capture is what a native collector saw.
  std::string Kind() const override { return "native"; }
  // What the capture left out at its end, in a line for the user ("" when nothing).
  std::string TailNote() const { return capture_->TailNote(); }

 private:
  const std::unique_ptr<const Capture> capture_;
  const base::ClockFunc nowMS_;
};

// Opens the capture at path for replay along the clock nowMS.
std::pair<std::unique_ptr<ReplayCollector>, base::Error> OpenReplay(
    const std::string& path, base::ClockFunc nowMS = base::WallNowMS);

}  // namespace voltrim::sim
