// The dashboard's background work and its messages: collections and the timer.
#pragma once

#include <chrono>
#include <memory>

#include "base/context.h"
#include "collect/collector.h"
#include "frontend/model.h"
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

// One collection in the background; a failure's message is appended to the snapshot's Errs.
term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx);
// One tickMsg after d.
term::Cmd tickCmd(std::chrono::nanoseconds d);
// A collection of the model's collector, unless kMaxCollections are already under way.
term::Cmd startCollection(Model& m);

}  // namespace voltrim::frontend
