// Charts of a card's history, newest at the right: columns of eighth blocks, one value a cell
// (the fleet's sparklines), and braille dots, two values a cell (the graph view).
#pragma once

#include <string>
#include <vector>

#include "frontend/history.h"
#include "frontend/levels.h"
#include "frontend/view.h"

namespace voltrim::frontend {

// The four readings a card's history keeps.
enum class Series { Util, Power, Temp, VRAM };

// The series' values of the last n samples of the ring (all when it holds fewer), oldest
// first. A value below 0 is no reading (VRAM unknown, a temperature of 0 or below).
std::vector<double> seriesValues(const SampleRing& ring, Series s, size_t n);

// What a chart's height stands for, and how its columns are coloured: a value of lo or less
// is an empty column, hi or more a full one; levels in the values' unit.
struct ChartScale {
  double lo = 0;
  double hi = 100;
  Levels levels{kNoLevel, kNoLevel};
};

// A chart rows lines tall and exactly width cells wide, the last width values right-aligned,
// each a column filled to its share of the scale in eighths of a cell and coloured by its
// level. Columns without a value (before the first sample, or no reading) stay blank.
std::vector<std::string> columnChart(const std::vector<double>& values, const ChartScale& scale,
                                     int width, int rows, const Theme& t);

// The same in braille dots: two values a cell and four dots a row, so the last 2 × width
// values are shown, each in 4 × rows steps; a cell takes the colour of its higher level.
std::vector<std::string> dotChart(const std::vector<double>& values, const ChartScale& scale,
                                  int width, int rows, const Theme& t);

}  // namespace voltrim::frontend
