// The dashboard's background work and its messages: collections (or a server's refreshes, and
// the history of its hosts' cards) and the timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "collect/collector.h"
#include "frontend/fleet_source.h"
#include "frontend/model.h"
#include "snapshot/fleet.h"
#include "snapshot/snapshot.h"
#include "term/runtime/cmd.h"

namespace voltrim::frontend {

// Collections started and not yet returned: the one running and at most one waiting for the
// collector behind it. A slow source must not pile up threads.
inline constexpr int kMaxCollections = 2;

// The timer's message.
struct tickMsg {};
// The result of one collection.
struct snapMsg {
  snapshot::Snapshot snap;
};

// The result of one refresh of a server's fleet: the fleet, or why there is none, and when it
// ended (milliseconds since the epoch), to tell how old the data shown is. The model that takes
// the fleet moves its hosts out, so that a refresh is never copied whole.
struct FleetMsg {
  std::shared_ptr<snapshot::Fleet> fleet;  // none with an error
  std::string err;
  int64_t doneMS = 0;
};
// The recent past of one host's cards.
struct HistoryMsg {
  std::string instance;
  snapshot::FleetHistory history;
  std::string err;
};

// One collection in the background; a failure's message is appended to the snapshot's Errs.
term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx);
// One refresh of the fleet in the background, keeping the hosts seen within window; clock
// reads the time it ends.
term::Cmd refreshCmd(std::shared_ptr<FleetSource> src, base::Context ctx,
                     std::chrono::milliseconds window, base::ClockFunc clock = base::WallNowMS);
// The samples of one host's cards over window, points of them, in the background.
term::Cmd historyCmd(std::shared_ptr<FleetSource> src, base::Context ctx,
                     std::chrono::milliseconds window, int points, std::string instance);
// One tickMsg after d.
term::Cmd tickCmd(std::chrono::nanoseconds d);
// A collection of the model's collector (a refresh of its fleet, when it reads a server's),
// unless kMaxCollections are already under way.
term::Cmd startCollection(Model& m);

}  // namespace voltrim::frontend
