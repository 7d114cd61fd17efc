// The labels --process-labels gives the exporter's per-process series: who runs each process.
// Opt-in, and capped, since every distinct value is a series of its own in the server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"

namespace voltrim::serve {

// Distinct values a label keeps in one exposition; the rest read kOtherValue.
inline constexpr size_t kMaxLabelValues = 32;
inline constexpr const char* kOtherValue = "other";

// One label text per process of snap, to follow its own labels (",user=\"alice\",pod=\"…\""),
// for the labels asked (names of cli::kProcessLabels, in its order). A label keeps its
// kMaxLabelValues values whose processes hold the most VRAM (ties by the value); the other
// processes read kOtherValue there. A value that is not known is empty.
std::vector<std::string> ProcessLabelSets(const snapshot::Snapshot& snap,
                                          const std::vector<std::string>& labels);

}  // namespace voltrim::serve
