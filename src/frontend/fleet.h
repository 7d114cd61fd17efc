// The fleet view's panel: one line per card, two cards side by side where both fit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/history.h"
#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Between two cards side by side.
inline constexpr std::string_view kFleetColumnSep = " │ ";

// Cards per line: two when there are two cards or more and each half of the line shows a
// card's fields down to its VRAM whole (from about 123 cells).
int fleetColumns(int w, size_t cards, int labelCells);
// The "Fleet" panel: a line per card or pair of cards, the focused card's label marked.
std::string renderFleetPanel(int w, const viewInput& in);
int fleetPanelLines(int w, const viewInput& in);

// The cells of each field of a card's line of cells cells, in the line's order (label, state,
// utilisation, power, temperature, VRAM, busiest engines, sparkline); 0 for a field left out.
// By priority: label, state, utilisation, temperature, power, VRAM, engines, sparkline.
std::vector<int> fleetFieldCells(int cells, int labelCells);

// One card in cells cells: its fields as fleetFieldCells gives them, readings past the views'
// levels in the warning and critical colours (levels.h). Exactly cells wide.
std::string fleetCardLine(const snapshot::GPU& g, const CardHistory* history, int cells,
                          int labelCells, bool focused, const Theme& t);

}  // namespace voltrim::frontend
