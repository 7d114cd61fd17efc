#include "sim/replay.h"

namespace voltrim::sim {

std::pair<snapshot::Snapshot, base::Error> ReplayCollector::Collect(const base::Context&) {
  auto [snap, err] = capture_->Read(capture_->SlotAt(nowMS_()));
  snap.CollectorKind = Kind();
  snap.Source = "replay";
  return {std::move(snap), err};
}

std::pair<std::unique_ptr<ReplayCollector>, base::Error> OpenReplay(const std::string& path,
                                                                    base::ClockFunc nowMS) {
  auto [capture, err] = Capture::Open(path);
  if (err) return {nullptr, err};
  return {std::make_unique<ReplayCollector>(std::move(capture), std::move(nowMS)), base::Error()};
}

}  // namespace voltrim::sim
