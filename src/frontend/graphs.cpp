#include "frontend/graphs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "frontend/chart.h"
#include "frontend/duration_text.h"
#include "frontend/gpu_block.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;

std::string pctText(double v) { return snapshot::Percent(v); }
std::string wattsText(double v) { return snapshot::Watts(static_cast<int64_t>(v)); }
std::string celsiusText(double v) { return snapshot::Celsius(static_cast<int64_t>(v), false); }

// The lowest temperature a chart shows: a card's sensors never read below the room's.
constexpr double kTempFloorMC = 20000;
constexpr double kTempCeilingMC = 100000;

struct SeriesView {
  Series series;
  const char* label;
  std::string (*text)(double);
};

constexpr SeriesView kSeries[] = {
    {Series::Util, "UTIL", pctText},
    {Series::Power, "PWR", wattsText},
    {Series::Temp, "TEMP", celsiusText},
    {Series::VRAM, "VRAM", pctText},
};

// Each chart's stated range: percentages 0 to 100 %, power 0 to the cap (or to the highest
// value of the history without one), temperature 20 to 100 °C; coloured by the views' levels.
ChartScale scaleOf(Series s, const GPU& g, const SampleRing& ring) {
  switch (s) {
    case Series::Power: {
      if (g.CapMW >= 1) {
        const auto cap = static_cast<double>(g.CapMW);
        return {0, cap, {cap * kPowerLevels.warn / 100, cap * kPowerLevels.critical / 100}};
      }
      double top = 1;
      for (size_t i = 0; i < ring.Size(); ++i) top = std::max<double>(top, ring.At(i).powerMW);
      return {0, top, {kNoLevel, kNoLevel}};
    }
    case Series::Temp:
      return {kTempFloorMC, kTempCeilingMC, {kTempLevels.warn * 1000, kTempLevels.critical * 1000}};
    case Series::VRAM:
      return {0, 100, kVRAMLevels};
    case Series::Util:
      break;
  }
  return {0, 100, kUtilLevels};
}

// "now 50% · min 3% · max 99%" of the values with a reading.
std::string statsLine(const SeriesView& s, const std::vector<double>& values, const Theme& t) {
  bool any = false;
  double lo = 0, hi = 0;
  for (double v : values) {
    if (!(v >= 0)) continue;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
  if (!any) return kvRow(s.label, {muted("n/a", t)}, t);
  const double now = values.back();
  return kvRow(s.label,
               {seg("now", now >= 0 ? s.text(now) : "n/a", t), seg("min", s.text(lo), t),
                seg("max", s.text(hi), t)},
               t);
}

// The time from the first to the last of the last n samples; 0 without times.
std::chrono::milliseconds spanOf(const SampleRing& ring, size_t n) {
  const size_t count = std::min(n, ring.Size());
  if (count < 2) return std::chrono::milliseconds(0);
  const int64_t first = ring.At(ring.Size() - count).atMS, last = ring.At(ring.Size() - 1).atMS;
  if (first <= 0 || last <= first) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(last - first);
}

// The scale's ends, at the chart's left edge: the top on the first row, the bottom on the
// last; a chart of one row shows the top alone.
struct Gutter {
  std::string top, bottom;
};

Gutter gutterOf(const SeriesView& s, const ChartScale& scale) {
  return {s.text(scale.hi), s.text(scale.lo)};
}

}  // namespace

// Each series takes its stats line and its chart.
int graphPanelLines(int chartRows) {
  return kPanelEdges + static_cast<int>(std::size(kSeries)) * (1 + chartRows);
}

int chartRowsFor(int room, int panels) {
  panels = std::max(panels, 1);
  for (int rows = kMaxChartRows; rows > 1; --rows) {
    if (int64_t{panels} * (graphPanelLines(rows) + 1) - 1 <= room) return rows;
  }
  return 1;
}

std::string renderGraphPanel(int w, const viewInput& in, const GPU& g, int chartRows) {
  const Theme& t = in.theme;
  const int cells = std::max(w, 8) - 4;
  const CardHistory* history = in.history.Of(g.Index);
  const SampleRing none;  // a card past the ones with a history: blank charts
  const SampleRing& ring = history != nullptr ? history->Samples : none;

  // The scales first: the gutter is as wide as the widest of their ends, so the charts align.
  std::vector<ChartScale> scales;
  std::vector<Gutter> gutters;
  int gutterCells = 0;
  for (const SeriesView& s : kSeries) {
    scales.push_back(scaleOf(s.series, g, ring));
    gutters.push_back(gutterOf(s, scales.back()));
    gutterCells = std::max({gutterCells, tuikit::layout::Width(gutters.back().top),
                            tuikit::layout::Width(gutters.back().bottom)});
  }
  gutterCells += 1;  // a space before the chart
  const int chartCells = std::max(cells - gutterCells, 1);
  const auto n = static_cast<size_t>(chartCells) * 2;  // two samples a braille cell

  std::string right;
  if (w >= 40 && ring.Size() > 0) {
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(spanOf(ring, n));
    right = seg("span", durationText(span), t);
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(kSeries); ++i) {
    const SeriesView& s = kSeries[i];
    const std::vector<double> values = seriesValues(ring, s.series, n);
    lines.push_back(statsLine(s, values, t));
    const auto rows = dotChart(values, scales[i], chartCells, chartRows, t);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string label;
      if (r == 0) {
        label = gutters[i].top;
      } else if (r + 1 == rows.size()) {
        label = gutters[i].bottom;
      }
      std::string line = muted(padL(label, gutterCells - 1), t);
      line += ' ';
      line += rows[r];
      lines.push_back(std::move(line));
    }
  }
  return panel(w, panelTitle(in, g), right, lines, t);
}

}  // namespace voltrim::frontend
