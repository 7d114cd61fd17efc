// Reading the items of a plain-format line with their double-quoted values decoded exactly,
// the inverse of the %q quoting the writers use. Replay needs this to give back names with
// quotes, backslashes and control characters byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "snapshot/parse.h"
#include "snapshot/snapshot.h"

namespace voltrim::sim {

// Decodes a quoted value whose text starts at line[start], just after its opening quote.
// Returns the value and the position after the closing quote (line.size() when there is none).
// An escape that %q never writes is kept as it stands.
std::pair<std::string, size_t> unquoteAt(std::string_view line, size_t start);

// One record read with exact quoted values.
snapshot::Snapshot parseRecord(std::string_view text);

}  // namespace voltrim::sim
