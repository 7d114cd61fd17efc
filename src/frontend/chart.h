// Block-column charts of a card's history: one column per sample, newest at the right.
#pragma once

#include <string>
#include <vector>

#include "frontend/history.h"
#include "frontend/view.h"

namespace voltrim::frontend {

// The four readings a card's history keeps.
enum class Series { Util, Power, Temp, VRAM };

// The series' values of the last n samples of the ring (all when it holds fewer), oldest
// first. A value below 0 is no reading (VRAM unknown).
std::vector<double> seriesValues(const SampleRing& ring, Series s, size_t n);

// A chart rows lines tall and exactly width cells wide, the last width values right-aligned,
// each a column filled to its share of full in eighths of a cell. Columns without a value
// (before the first sample, or no reading) stay blank.
std::vector<std::string> columnChart(const std::vector<double>& values, double full, int width,
                                     int rows, const Theme& t);

}  // namespace voltrim::frontend
