#include "frontend/chart.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frontend/primitives.h"

namespace voltrim::frontend {
namespace {

// Eighths of a cell, from empty to full.
constexpr const char* kEighths[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

double valueOf(const Sample& s, Series series) {
  switch (series) {
    case Series::Util:
      return s.utilPct;
    case Series::Power:
      return s.powerMW;
    case Series::Temp:
      return s.tempMC;
    case Series::VRAM:
      return s.vramPct;
  }
  return 0;
}

// The column's height in eighths of a cell; -1 for no value.
int eighthsOf(double v, double full, int rows) {
  if (!(v >= 0)) return -1;  // no reading, or not a number
  const double share = full > 0 ? std::min(v / full, 1.0) : 0;
  return static_cast<int>(std::lround(share * rows * 8));
}

}  // namespace

std::vector<double> seriesValues(const SampleRing& ring, Series s, size_t n) {
  const size_t count = std::min(n, ring.Size());
  std::vector<double> out;
  out.reserve(count);
  for (size_t i = ring.Size() - count; i < ring.Size(); ++i) {
    out.push_back(valueOf(ring.At(i), s));
  }
  return out;
}

std::vector<std::string> columnChart(const std::vector<double>& values, double full, int width,
                                     int rows, const Theme& t) {
  width = std::max(width, 0);
  rows = std::max(rows, 0);
  const size_t shown = std::min(values.size(), static_cast<size_t>(width));
  const size_t blank = static_cast<size_t>(width) - shown;  // before the first sample
  std::vector<int> heights(shown);
  for (size_t i = 0; i < shown; ++i) {
    heights[i] = eighthsOf(values[values.size() - shown + i], full, rows);
  }
  const term::Style style = fg(t, t.BarFill);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(rows));
  std::string cells;
  for (int r = 0; r < rows; ++r) {
    const int base = (rows - 1 - r) * 8;  // eighths below this row
    cells.clear();
    for (int h : heights) cells += kEighths[std::clamp(h - base, 0, 8)];
    std::string line(blank, ' ');
    style.RenderTo(line, cells);
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace voltrim::frontend
