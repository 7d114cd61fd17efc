// The four record writers. Each writes one whole record (the plain formats and the exposition
// line by line, JSON in chunks) and ignores the results of its writes. Record (emit.h) is the
// public way to choose among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/writer.h"
#include "snapshot/snapshot.h"

namespace voltrim::emit {

// Human-readable key=value record in everyday units. root: whether this process runs with
// root rights (see emitProcessTail).
void emitV1(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
            bool root);
// Key=value record in the snapshot's own units; the form other programs read back.
void emitV2(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
            bool root);
// Exposition of 25 gauge families in the Prometheus text format. processLabels, when given,
// holds more labels for the per-process series: entry i (",name=\"value\"", escaped) goes
// after the labels of the snapshot's process i.
void emitProm(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
              const std::vector<std::string>* processLabels = nullptr);
// The version of the JSON record, its first member. Members may be added without a new
// version; one that changes its meaning or unit, or goes away, comes with the next.
inline constexpr int kJSONVersion = 1;
// One JSON object on one line: v2's content, units and key names; null for what was not read.
void emitJSON(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap);

}  // namespace voltrim::emit
