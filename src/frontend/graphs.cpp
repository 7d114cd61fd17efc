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

namespace voltrim::frontend {
namespace {

using snapshot::GPU;

struct SeriesView {
  Series series;
  const char* label;
  std::string (*text)(double);
};

std::string pctText(double v) { return snapshot::Percent(v); }
std::string wattsText(double v) { return snapshot::Watts(static_cast<int64_t>(v)); }
std::string celsiusText(double v) { return snapshot::Celsius(static_cast<int64_t>(v), false); }

constexpr SeriesView kSeries[] = {
    {Series::Util, "UTIL", pctText},
    {Series::Power, "PWR", wattsText},
    {Series::Temp, "TEMP", celsiusText},
    {Series::VRAM, "VRAM", pctText},
};

// What a full column stands for: as the bar lanes of the card panel, power against the cap
// (or the highest charted value without one) and temperature against 100 °C.
double fullScale(Series s, const GPU& g, const std::vector<double>& values) {
  switch (s) {
    case Series::Power: {
      if (g.CapMW >= 1) return static_cast<double>(g.CapMW);
      double top = 1;
      for (double v : values) top = std::max(top, v);
      return top;
    }
    case Series::Temp:
      return 100000;
    case Series::Util:
    case Series::VRAM:
      break;
  }
  return 100;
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
  const auto n = static_cast<size_t>(cells);
  std::string right;
  if (w >= 40 && ring.Size() > 0) {
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(spanOf(ring, n));
    right = seg("span", durationText(span), t);
  }
  std::vector<std::string> lines;
  for (const SeriesView& s : kSeries) {
    const std::vector<double> values = seriesValues(ring, s.series, n);
    lines.push_back(statsLine(s, values, t));
    for (auto& row : columnChart(values, fullScale(s.series, g, values), cells, chartRows, t)) {
      lines.push_back(std::move(row));
    }
  }
  return panel(w, cardTitle(g), right, lines, t);
}

}  // namespace voltrim::frontend
