#include "frontend/chart.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "frontend/primitives.h"
#include "term/style/braille.h"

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
      return s.tempMC > 0 ? s.tempMC : -1;
    case Series::VRAM:
      return s.vramPct;
  }
  return 0;
}

// The value's height in steps of a chart steps high; -1 for no value.
int stepsOf(double v, const ChartScale& scale, int steps) {
  if (!(v >= 0)) return -1;  // no reading, or not a number
  const double span = scale.hi - scale.lo;
  const double share = span > 0 ? std::clamp((v - scale.lo) / span, 0.0, 1.0) : 0;
  return static_cast<int>(std::lround(share * steps));
}

// A row of cells, each a glyph and a colour, rendered with one style a run of equal colours.
class Row {
 public:
  Row(const Theme& t, size_t blank) : t_(t), line_(blank, ' ') {}
  // The run the next cell goes into, in its colour.
  std::string& run(Color c) {
    if (!(c == colour_)) flush();
    colour_ = c;
    return run_;
  }
  void add(std::string_view glyph, Color c) { run(c) += glyph; }
  std::string done() {
    flush();
    return std::move(line_);
  }

 private:
  void flush() {
    if (!run_.empty()) fg(t_, colour_).RenderTo(line_, run_);
    run_.clear();
  }
  const Theme& t_;
  std::string line_;
  std::string run_;
  Color colour_;
};

// The last values that fit in width cells of perCell values each, and the blank cells before
// them.
struct Shown {
  std::vector<double> values;
  size_t blankCells = 0;
};

Shown lastValues(const std::vector<double>& values, int width, size_t perCell) {
  const size_t cells = static_cast<size_t>(std::max(width, 0));
  const size_t n = std::min(values.size(), cells * perCell);
  Shown s{std::vector<double>(values.end() - static_cast<std::ptrdiff_t>(n), values.end()), 0};
  const size_t used = (n + perCell - 1) / perCell;
  s.blankCells = cells - used;
  // A cell half filled holds its value on the right, where the newest go.
  if (n % perCell != 0) s.values.insert(s.values.begin(), perCell - n % perCell, -1);
  return s;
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

std::vector<std::string> columnChart(const std::vector<double>& values, const ChartScale& scale,
                                     int width, int rows, const Theme& t) {
  rows = std::max(rows, 0);
  const Shown shown = lastValues(values, width, 1);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int below = (rows - 1 - r) * 8;  // eighths under this row
    Row row(t, shown.blankCells);
    for (double v : shown.values) {
      const int h = stepsOf(v, scale, rows * 8);
      row.add(kEighths[std::clamp(h - below, 0, 8)], levelColor(t, v, scale.levels));
    }
    out.push_back(row.done());
  }
  return out;
}

std::vector<std::string> dotChart(const std::vector<double>& values, const ChartScale& scale,
                                  int width, int rows, const Theme& t) {
  rows = std::max(rows, 0);
  const Shown shown = lastValues(values, width, 2);
  const int steps = rows * term::kBrailleRows;
  std::vector<int> heights(shown.values.size());
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = stepsOf(shown.values[i], scale, steps);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int below = (rows - 1 - r) * term::kBrailleRows;  // dots under this row
    Row row(t, shown.blankCells);
    for (size_t i = 0; i + 1 < heights.size(); i += 2) {
      const int left = heights[i] - below, right = heights[i + 1] - below;
      const Color c = levelColor(t, std::max(shown.values[i], shown.values[i + 1]), scale.levels);
      // Rows above both columns stay plain spaces, as do cells without a value.
      if (left <= 0 && right <= 0) {
        row.add(" ", c);
      } else {
        term::AppendBrailleColumns(row.run(c), left, right);
      }
    }
    out.push_back(row.done());
  }
  return out;
}

}  // namespace voltrim::frontend
