// The one field of /proc/PID/stat this program reads: when the process started. With its PID
// it says which process this is, where the PID alone can be taken again by a new one.
#pragma once

#include <cstdint>
#include <string_view>

namespace voltrim::base {

// The start time of a /proc/PID/stat line (its 22nd field, clock ticks since boot); 0 when
// the text has none.
uint64_t ParseStartTicks(std::string_view stat);

}  // namespace voltrim::base
