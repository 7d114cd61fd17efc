// The fleet view's panel: one line per card, two cards side by side where the width allows.
#pragma once

#include <string>

#include "frontend/history.h"
#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Cards per line: two from 80 cells on, when there are two cards or more.
int fleetColumns(int w, size_t cards);
// The "Fleet" panel: a line per card or pair of cards, the focused card's label marked.
std::string renderFleetPanel(int w, const viewInput& in);
int fleetPanelLines(int w, const viewInput& in);

// One card in cells cells: label and state pill, utilisation bar and percent, power against
// the cap, hottest temperature, VRAM used/total and the busiest engines, as many of them as
// fit in that order, then the utilisation sparkline in the rest. Exactly cells wide.
std::string fleetCardLine(const snapshot::GPU& g, const CardHistory* history, int cells,
                          int labelCells, bool focused, const Theme& t);

}  // namespace voltrim::frontend
