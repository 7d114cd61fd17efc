// One card's panel: identity, four bar lanes and seven rows of values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

using snapshot::GPU;

// "GPU<index>".
std::string cardLabel(const GPU& g);
// "GPU<index> · <family>": the title of the card's panels.
std::string cardTitle(const GPU& g);
// The stops of tab's round: each card index once, in the snapshot's order (cards that share an
// index, as a replayed capture can hold, are shown together).
std::vector<int64_t> focusStops(const snapshot::Snapshot& s);
// The title of the card's panel in the input: with a card focused, "· focused 2 of 4" after
// it, so that the one card shown is not taken for the whole fleet.
std::string panelTitle(const viewInput& in, const GPU& g);
// "limited" when the card shows any sign of throttling, else "clear".
std::string statusWord(const GPU& g);
// "rc6" for a parked clock (0 or below), else "%dMHz".
std::string clkState(int64_t clockMHz);
std::string mhz(int64_t v);
// "%drpm" when the card reports its fan, else "—".
std::string fanText(const GPU& g);

std::string idLine(const Theme& t, const GPU& g, std::string_view link);
std::string clockRow(const Theme& t, const GPU& g);
std::string powerRow(const Theme& t, const GPU& g, int64_t peakMW);
std::string memoryRow(const Theme& t, const GPU& g);
std::string tempRow(const Theme& t, const GPU& g, int64_t peakMC);
std::string gddrRow(const Theme& t, const GPU& g, int lw);
std::string engineRow(const Theme& t, const GPU& g);
std::string throttleRow(const Theme& t, const GPU& g, bool limited);

// The lines of a card's panel.
int gpuBlockLines();
// The card's panel, w cells wide and gpuBlockLines() lines tall.
std::string renderGPUBlock(int w, const viewInput& in, const GPU& g);

}  // namespace voltrim::frontend
