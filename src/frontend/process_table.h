// The panel listing the processes that use the cards.
#pragma once

#include <string>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Whether process a is listed before b: larger VRAM first, then the smaller PID.
bool less(const snapshot::Process& a, const snapshot::Process& b);
// The order after o in the cycle, back to the first after the last.
SortOrder nextSort(SortOrder o);

// The "Processes" panel of width w: a column header and one row per process of the focused
// card (of all cards without a focus) in the input's order (processes that tie keep their
// collection order), or a muted line when there is none, and the hidden count when some
// processes could not be inspected. The header marks the column of any order but the first.
std::string renderProcessTable(int w, const viewInput& in);
// The number of lines of that panel.
int processTableLines(const viewInput& in);
// Its lines from from on, at most count of them: only the rows asked for are drawn.
std::vector<std::string> processTableWindow(int w, const viewInput& in, int from, int count);

}  // namespace voltrim::frontend
