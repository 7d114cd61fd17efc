// Reads a plain-format text record back into a Snapshot. Lenient and total; quoted values are
// decoded exactly, so a name cannot end early and forge items of its own.
#pragma once

#include <cstddef>
#include <string_view>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

// No real record comes near this size: a reader of records (a probe's output, a capture)
// takes more than this as a sign that it is reading something else.
inline constexpr size_t kMaxRecordBytes = size_t{16} << 20;

Snapshot Parse(std::string_view text);

}  // namespace voltrim::snapshot
