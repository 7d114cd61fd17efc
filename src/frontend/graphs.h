// The graph view: a card's history as four braille charts over the panel's width, each on a
// stated range shown at its left edge.
#pragma once

#include <string>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Rows of each chart drawn when there is room for them all.
inline constexpr int kMaxChartRows = 8;

// The lines of one card's graph panel with charts rows tall.
int graphPanelLines(int chartRows);
// The tallest charts, 1 to kMaxChartRows rows, with which panels panels and the blank lines
// between them fit in room lines; 1 when none does.
int chartRowsFor(int room, int panels);

// The card's panel: for utilisation, power, hottest temperature and VRAM in turn, a line with
// the current value and the minimum and maximum of the samples charted, then the chart, two
// samples a cell, on its range: 0 to 100 % for percentages, 0 to the cap for power (to the
// highest value of the history without a cap), 20 to 100 °C for temperature, the range's
// ends at the chart's left edge. Values past the views' levels take the warning and critical
// colours. The top edge says how long the charted samples span.
std::string renderGraphPanel(int w, const viewInput& in, const snapshot::GPU& g, int chartRows);

}  // namespace voltrim::frontend
