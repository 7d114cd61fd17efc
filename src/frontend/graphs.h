// The graph view: a card's history as four block-column charts over the panel's width.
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
// the current value and the minimum and maximum of the samples charted, then the chart. The
// top edge says how long the charted samples span.
std::string renderGraphPanel(int w, const viewInput& in, const snapshot::GPU& g, int chartRows);

}  // namespace voltrim::frontend
