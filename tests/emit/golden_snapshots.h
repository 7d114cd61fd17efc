// Hand-made snapshots shared by the writer tests and the exposition dump program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"

namespace voltrim::emit::testdata {

// Three cards (busy and stale; nothing read; awkward text) and four processes whose names
// need escaping.
snapshot::Snapshot fullSnapshot();
// No cards, no processes, a denial count and a non-positive interval.
snapshot::Snapshot emptySnapshot();
// Text from outside that tries to reach a terminal or forge keys: escape sequences (colour,
// an OSC 52 clipboard write), BEL, CR, NUL and DEL in names; a PCI address and a reason that
// carry " key=value" items.
snapshot::Snapshot hostileSnapshot();
// What a replay of a hostile capture gives (read from v2 text as a replay reads it): numbers
// no collector writes, such as percentages that are not numbers, negative indices, PIDs, a
// negative GDDR channel and a negative denial count.
snapshot::Snapshot impossibleSnapshot();
// The one-card, one-process record used as the documented v1 example.
snapshot::Snapshot exampleV1Snapshot();
// The one-card record without visible processes used as the documented v2 example.
snapshot::Snapshot exampleV2Snapshot();

// A named snapshot written as a golden record, with the user ID it is written under.
struct GoldenCase {
  std::string name;
  snapshot::Snapshot snap;
  unsigned uid = 1000;
  std::vector<std::string> formats;
};
std::vector<GoldenCase> goldenCases();

inline constexpr int64_t kGoldenSample = 5;
inline constexpr int64_t kGoldenTS = 1750000000123;

}  // namespace voltrim::emit::testdata
