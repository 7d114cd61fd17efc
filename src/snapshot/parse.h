// Reads a plain-format text record back into a Snapshot. Lenient and total.
#pragma once

#include <string_view>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

Snapshot Parse(std::string_view text);

}  // namespace voltrim::snapshot
