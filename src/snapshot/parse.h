// Reads a plain-format text record back into a Snapshot. Lenient and total.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

// No real record comes near this size: a reader of records (a probe's output, a capture)
// takes more than this as a sign that it is reading something else.
inline constexpr size_t kMaxRecordBytes = size_t{16} << 20;

Snapshot Parse(std::string_view text);

// Reads a quoted value whose text starts at start in line (just past the opening quote): the
// value and the position just past the closing quote, or the line's end without one.
using UnquoteFunc = std::pair<std::string, size_t> (*)(std::string_view line, size_t start);

// Parse with another reader of quoted values in place of the lenient one (replay reads the
// quoted values of its captures exactly).
Snapshot ParseWith(std::string_view text, UnquoteFunc unquote);

}  // namespace voltrim::snapshot
