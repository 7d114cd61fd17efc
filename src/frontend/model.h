// The dashboard's state: the screen it shows, and what the running dashboard keeps besides.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/env.h"
#include "collect/collector.h"
#include "frontend/fleet_source.h"
#include "frontend/pidfds.h"
#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

struct Model {
  // Everything the screen shows: updates change it in place, and each frame is drawn from it.
  viewInput shown;
  std::shared_ptr<collect::Collector> coll;  // shared with the collections under way
  // The card asked for with tab; shown.focus holds it only while the snapshot has that card,
  // so that it comes back with the card.
  std::optional<int64_t> focus;
  int collecting = 0;  // collections started whose snapshot has not come back
  base::Context ctx;   // the collections' context, cancelled at quit
  // Handles on the processes listed, through which K's signal goes; none while read-only.
  Pidfds pidfds;
  // The process K asked about, until the next key answers: y sends it the signal.
  struct Target {
    int64_t PID = 0;
    uint64_t StartTicks = 0;
    std::string label;  // "4242 llama-server (alice)", made safe to draw
  };
  std::optional<Target> confirming;
  // A server's fleet, read in place of coll (then none): shown.remote holds what it shows.
  std::shared_ptr<FleetSource> fleets;
  int64_t goodMS = 0;  // when the last good refresh of the fleet ended
  // The host whose history is being fetched: one fetch at a time.
  std::optional<std::string> fetching;
};

// The variable that turns off every key that sends a signal: set and not "0", "false" or
// "no" (in any letter case), the dashboard only watches.
inline constexpr const char* kReadOnlyVar = "VOLTRIM_READ_ONLY";
bool ReadOnlyRequested(std::string_view value);

// The initial model for a collector; the refresh interval comes from getenv, with NO_COLOR
// set and not empty the theme has no colours, and VOLTRIM_READ_ONLY turns the signal key off.
// source names data that is not this machine's cards ("simulated", "replay of FILE"; see
// source.h).
Model New(std::shared_ptr<collect::Collector> coll, const base::GetenvFunc& getenv = base::Getenv,
          std::string source = "");

// Takes a collection's snapshot: the condition word, the peaks, the history, the time stamp,
// the handles on its processes, and where the table's selection now is.
void takeSnapshot(Model& m, snapshot::Snapshot snap);
// Shows the focus when the snapshot has that card, else every card.
void showFocus(Model& m);
// Raises the running peaks to the values of the shown snapshot.
void trackPeaks(Model& m);
// "unavailable", "degraded" or "live".
std::string deriveState(const snapshot::Snapshot& s);
// The local time of day as HH:MM:SS.
std::string stampNow(std::chrono::system_clock::time_point t);

}  // namespace voltrim::frontend
