// Reads a plain-format text record back into a Snapshot. Lenient and total.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

Snapshot Parse(std::string_view text);

// Reads a quoted value whose text starts at start in line (just past the opening quote): the
// value and the position just past the closing quote, or the line's end without one.
using UnquoteFunc = std::pair<std::string, size_t> (*)(std::string_view line, size_t start);

// Parse with another reader of quoted values in place of the lenient one (replay reads the
// quoted values of its captures exactly).
Snapshot ParseWith(std::string_view text, UnquoteFunc unquote);

}  // namespace voltrim::snapshot
