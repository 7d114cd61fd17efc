// The panel listing the processes that use the cards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Whether process a is listed before b: larger VRAM first, then the smaller PID.
bool less(const snapshot::Process& a, const snapshot::Process& b);
// The order after o in the cycle, back to the first after the last.
SortOrder nextSort(SortOrder o);

// Whether the table shows who runs each process: in the fleet view, or under the card panels
// when asked for.
bool whoShown(const viewInput& in);
// Whether the process's name, command line, user or owner holds the filter text, in any
// letter case (an empty filter keeps every process).
bool matchesFilter(const snapshot::Process& p, std::string_view filter);

// The columns the table draws at width w, as their headers in order, for the input's rows:
// with who runs each process shown, USER, Wh (its energy, where the source keeps an account)
// and OWNER where the width allows (OWNER goes first as it narrows, then Wh, then USER; NAME
// keeps at least 12 cells beside them), and NAME the command line where it is wider than a
// command name.
std::vector<std::string> processColumns(int w, const viewInput& in);

// The "Processes" panel of width w: a column header and one row per process of the focused
// card (of all cards without a focus) that the filter keeps, in the input's order (processes
// that tie keep their collection order), or a muted line when there is none, and the hidden
// count when some processes could not be inspected. The header marks the column of any order
// but the first; the top edge says what the filter hides; the selected row stands out.
std::string renderProcessTable(int w, const viewInput& in);
// The number of lines of that panel.
int processTableLines(const viewInput& in);
// Its lines from from on, at most count of them: only the rows asked for are drawn.
std::vector<std::string> processTableWindow(int w, const viewInput& in, int from, int count);
// The line of the panel that shows row (from 0) of the listing.
inline constexpr int kFirstRowLine = 2;

// Whether the body ends with the process table: under this machine's cards, or a server's
// hosts, when neither the help nor the charts take the body.
bool processTableShown(const viewInput& in);

// The processes the table lists, in its order: positions in the snapshot's Processes.
std::vector<uint32_t> processOrder(const viewInput& in);
// The row of the selection in that order: its process's, or, when that one is no longer
// listed, the row it was in (the last row when there are fewer now). None without a
// selection or without rows.
std::optional<int> selectedRow(const viewInput& in, const std::vector<uint32_t>& order);
// Puts the selection on that row of the order (kept within it): the table has the focus.
void selectRow(viewInput& in, const std::vector<uint32_t>& order, int row);
// Moves the selection to where its process is listed now, or to the process now in its row.
void settleSelection(viewInput& in);
// The process the selection is on, if any.
const snapshot::Process* selectedProcess(const viewInput& in);

}  // namespace voltrim::frontend
