// Reads a plain-format text record back into a Snapshot. Lenient and total.
#pragma once

#include <string_view>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

Snapshot Parse(std::string_view text);

// Parse with another reader of a line's key=value items in place of the lenient one (replay
// reads the quoted values of its captures exactly).
using MergeFunc = void (*)(RawMap& m, std::string_view line);
Snapshot ParseWith(std::string_view text, MergeFunc merge);

}  // namespace voltrim::snapshot
