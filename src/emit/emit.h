// The --plain sampling loop and the record dispatcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/writer.h"
#include "cli/emit_options.h"
#include "snapshot/snapshot.h"

namespace voltrim::emit {

using CollectFunc = std::function<std::pair<snapshot::Snapshot, base::Error>(const base::Context&)>;

// The words before a failed write's reason: "writing output: No space left on device".
inline constexpr const char* kWritingOutput = "writing output: ";

// The effective user ID of this process.
unsigned systemEffectiveUID();

// What the emitter asks of the system, passed in so that tests answer for it; each defaults
// to the real call.
struct Effects {
  // The records' time stamp: whole milliseconds since the Unix epoch, from the wall clock.
  base::ClockFunc nowMS = base::WallNowMS;
  // Decides whether a record tells of hidden processes: only without root rights can there be
  // any.
  std::function<unsigned()> effectiveUID = systemEffectiveUID;
};

// Primes the collector, then writes one record or a stream of them to w, or with
// options.Output set, replaces that file with each record instead (OutputFile). Each record is
// built whole first and handed over in one Write.
// Returns (0, none) when done or cancelled during a pause, (1, err) when a collection fails or
// a record could not be written (err then reads "writing output: <reason>").
std::pair<int, base::Error> Run(const base::Context& ctx, base::Writer& w,
                                const CollectFunc& collect, const cli::EmitOptions& options,
                                const Effects& effects = {});

// Writes one complete record in the named format ("v2", "prom", "json", anything else is v1).
void Record(base::Writer& w, const std::string& format, int64_t sample, int64_t tsUnixMS,
            const snapshot::Snapshot& snap, const Effects& effects = {});

// The exposition ("prom") with more labels on the per-process series: processLabels[i]
// (",name=\"value\"", escaped) goes after the labels of the snapshot's process i. The
// exporter's, when asked for them; Record writes none.
void PromRecord(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
                const std::vector<std::string>& processLabels);

// The exporter's energy series, after the exposition (never written by --format prom): each
// card's energy since the collector started and its split, as counters, and its idle power;
// with processLabels (as PromRecord takes them), each process's share too. Nothing where the
// source keeps no energy account.
void PromEnergy(base::Writer& w, const snapshot::Snapshot& snap,
                const std::vector<std::string>* processLabels);

// Waits d unless ctx ends first; true when the full duration elapsed.
bool sleepCtx(const base::Context& ctx, std::chrono::nanoseconds d);

}  // namespace voltrim::emit
