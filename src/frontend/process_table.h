// The panel listing the processes that use the cards.
#pragma once

#include <limits>
#include <string>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Whether process a is listed before b: larger VRAM first, then the smaller PID.
bool less(const snapshot::Process& a, const snapshot::Process& b);

// The "Processes" panel of width w: a column header and one row per process in less order
// (processes equal under less keep their collection order), or a muted line when there is
// none, and the hidden count when some processes could not be inspected. maxRows limits
// the process rows drawn, for a caller that shows only the first lines of the panel; the
// rows drawn are the first rows of the full table.
std::string renderProcessTable(int w, const viewInput& in,
                               int maxRows = std::numeric_limits<int>::max());

}  // namespace voltrim::frontend
