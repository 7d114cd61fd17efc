// The --plain sampling loop and the record dispatcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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

// Wall clock in whole milliseconds; replaceable by tests.
extern base::ClockFunc nowMS;

// Primes the collector, then writes one record or a stream of them. Each record is built whole
// first and handed to w in one Write.
// Returns (0, none) when done or cancelled during a pause, (1, err) when a collection fails or
// w failed to take a record (err then reads "writing output: <reason>").
std::pair<int, base::Error> Run(const base::Context& ctx, base::Writer& w,
                                const CollectFunc& collect, const cli::EmitOptions& options);

// Writes one complete record in the named format ("v2", "prom", anything else is v1).
void Record(base::Writer& w, const std::string& format, int64_t sample, int64_t tsUnixMS,
            const snapshot::Snapshot& snap);

// Waits d unless ctx ends first; true when the full duration elapsed.
bool sleepCtx(const base::Context& ctx, std::chrono::nanoseconds d);

}  // namespace voltrim::emit
