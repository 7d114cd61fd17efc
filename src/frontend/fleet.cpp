#include "frontend/fleet.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/chart.h"
#include "frontend/gpu_block.h"
#include "frontend/levels.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/components/status.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;

constexpr const char* kTitle = "Fleet";
constexpr std::string_view kColumnSep = kFleetColumnSep;
constexpr int kStateCells = 9;  // "● LIMITED"

// What one card's fields are drawn from.
struct FleetCard {
  const GPU& g;
  const CardHistory* history;
  const Theme& t;
  int labelCells;
  bool focused;
};

// A field of the fleet line, in the line's order. A line keeps fields by priority (1 first)
// while each fits at its narrowest, then widens them in the same order up to their widest;
// a field without a widest (the sparkline) takes what is left last, if that is enough for it.
// The widths are the same for every card, so the fields line up from card to card.
struct FleetField {
  int priority;
  int minCells, maxCells;  // 0 for the label's width; INT_MAX: what is left
  std::string (*draw)(const FleetCard& c, int cells);  // exactly cells wide
};

double powerPct(const GPU& g) {
  return g.CapMW < 1 ? NAN : 100.0 * static_cast<double>(g.PowerMW) / static_cast<double>(g.CapMW);
}

// Text in a level's colour, filled or cut to cells.
std::string levelText(const FleetCard& c, std::string_view text, double value, Levels levels,
                      int cells) {
  return fg(c.t, levelColor(c.t, value, levels)).Render(padR(text, cells));
}

std::string labelField(const FleetCard& c, int cells) {
  const term::Style style =
      c.focused ? markStyle(c.t.KeycapBg, c.t.Gold).Bold() : fg(c.t, c.t.Bronze);
  return style.Render(padR(cardLabel(c.g), cells));
}

// The words of the card panels, "LIMITED" or "clear", on the same dot.
std::string stateField(const FleetCard& c, int cells) {
  namespace components = tuikit::components;
  const bool limited = c.g.LimitedAnySign();
  std::string out = limited
                        ? components::DotStatus("LIMITED", components::StateBad, c.t)
                        : components::DotStatus(snapshot::kStatusClear, components::StateOK, c.t);
  out.append(static_cast<size_t>(max0(cells - tuikit::layout::Width(out))), ' ');
  return out;
}

// A bar and the percent; the percent alone when there is no room for a bar of three.
std::string utilField(const FleetCard& c, int cells) {
  const double pct = c.g.UtilPct;
  const Color colour = levelColor(c.t, pct, kUtilLevels);
  const int bar = cells - 5;
  if (bar < 3) return fg(c.t, colour).Render(padL(snapshot::Percent(pct), cells));
  std::string out;
  appendBar(out, pct, bar, c.t, colour);
  out += ' ';
  fg(c.t, colour).RenderTo(out, padL(snapshot::Percent(pct), 4));
  return out;
}

// "123/250W", or the power alone without a cap.
std::string powerField(const FleetCard& c, int cells) {
  std::string p = snapshot::Watts(c.g.PowerMW);
  if (c.g.CapMW >= 1) {
    p.pop_back();  // the unit once, after the cap
    p += "/" + snapshot::Watts(c.g.CapMW);
  }
  return levelText(c, p, powerPct(c.g), kPowerLevels, cells);
}

std::string tempField(const FleetCard& c, int cells) {
  if (c.g.TempMaxMC <= 0) return muted(padR("n/a", cells), c.t);
  return levelText(c, snapshot::Celsius(c.g.TempMaxMC, false),
                   static_cast<double>(c.g.TempMaxMC) / 1000, kTempLevels, cells);
}

std::string vramField(const FleetCard& c, int cells) {
  if (!c.g.VRAMKnown) return muted(padR("n/a", cells), c.t);
  const std::string text =
      snapshot::HumanBytes(c.g.VRAMUsedBytes) + "/" + snapshot::HumanBytes(c.g.VRAMTotalBytes);
  return levelText(c, text, c.g.VRAMPct, kVRAMLevels, cells);
}

// The busiest engines at 0.5 % or more (shown rounded, so exactly 0.5 reads "0%"), as many as
// fit whole, or "idle".
std::string enginesField(const FleetCard& c, int cells) {
  struct Engine {
    std::string_view label;
    double pct;
  };
  std::array<Engine, std::size(snapshot::kEngines)> engines;
  for (size_t i = 0; i < engines.size(); ++i) {
    const double pct = c.g.*snapshot::kEngines[i].Card;
    engines[i] = {snapshot::kEngines[i].Label, std::isnan(pct) ? 0 : pct};
  }
  std::stable_sort(engines.begin(), engines.end(),
                   [](const Engine& a, const Engine& b) { return a.pct > b.pct; });
  std::string text;
  for (const Engine& e : engines) {
    if (e.pct < 0.5) break;
    std::string longer = text;
    if (!longer.empty()) longer += ' ';
    longer.append(e.label).append(" ").append(snapshot::Percent(e.pct));
    if (tuikit::layout::Width(longer) > cells) break;
    text = std::move(longer);
  }
  if (text.empty()) text = "idle";  // the field's narrowest holds any one engine
  return fg(c.t, c.t.Text).Render(padR(text, cells));
}

std::string sparklineField(const FleetCard& c, int cells) {
  if (c.history == nullptr) return std::string(static_cast<size_t>(cells), ' ');
  const auto values = seriesValues(c.history->Samples, Series::Util, static_cast<size_t>(cells));
  return columnChart(values, {0, 100, kUtilLevels}, cells, 1, c.t).front();
}

constexpr FleetField kFields[] = {
    {1, 0, 0, labelField},           {2, kStateCells, kStateCells, stateField},
    {3, 4, 15, utilField},  // the percent, then a bar of up to ten cells
    {5, 8, 8, powerField},           {4, 5, 5, tempField},
    {6, 11, 11, vramField},          {7, 7, 16, enginesField},  // one engine, then two
    {8, 4, INT_MAX, sparklineField},
};
// The fields two cards side by side must both show whole: down to the VRAM.
constexpr int kSideBySidePriority = 6;

int minOf(const FleetField& f, int labelCells) { return f.minCells == 0 ? labelCells : f.minCells; }
int maxOf(const FleetField& f, int labelCells) { return f.maxCells == 0 ? labelCells : f.maxCells; }

// The fields' indices by priority.
std::array<size_t, std::size(kFields)> byPriority() {
  std::array<size_t, std::size(kFields)> order;
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [](size_t a, size_t b) { return kFields[a].priority < kFields[b].priority; });
  return order;
}

// The cells one card takes for the fields of that priority or better, each at its widest.
int cellsThrough(int priority, int labelCells) {
  int cells = 0, fields = 0;
  for (const FleetField& f : kFields) {
    if (f.priority > priority) continue;
    cells += maxOf(f, labelCells);
    ++fields;
  }
  return cells + std::max(fields - 1, 0);
}

int labelCellsOf(const std::vector<GPU>& gpus) {
  int cells = 0;
  for (const auto& g : gpus) cells = std::max(cells, tuikit::layout::Width(cardLabel(g)));
  return cells;
}

int sepCells() { return tuikit::layout::Width(kColumnSep); }

}  // namespace

std::vector<int> fleetFieldCells(int cells, int labelCells) {
  std::vector<int> widths(std::size(kFields), 0);
  const auto order = byPriority();
  // The fields of a bounded width: kept while they fit at their narrowest, then widened.
  int used = 0;
  for (size_t i : order) {
    if (kFields[i].maxCells == INT_MAX) continue;
    const int need = minOf(kFields[i], labelCells) + (used > 0 ? 1 : 0);
    if (used + need > cells) break;
    widths[i] = minOf(kFields[i], labelCells);
    used += need;
  }
  for (size_t i : order) {
    if (widths[i] == 0) continue;
    const int grow = std::min(maxOf(kFields[i], labelCells) - widths[i], cells - used);
    widths[i] += grow;
    used += grow;
  }
  // Then the one without a bound (the sparkline) takes the rest, when that is enough for it.
  for (size_t i : order) {
    if (kFields[i].maxCells != INT_MAX) continue;
    const int room = cells - used - (used > 0 ? 1 : 0);
    if (room < kFields[i].minCells) break;
    widths[i] = room;
    used = cells;
  }
  return widths;
}

int fleetColumns(int w, size_t cards, int labelCells) {
  if (cards < 2) return 1;
  const int half = (std::max(w, 8) - 4 - sepCells()) / 2;
  return half >= cellsThrough(kSideBySidePriority, labelCells) ? 2 : 1;
}

std::string fleetCardLine(const GPU& g, const CardHistory* history, int cells, int labelCells,
                          bool focused, const Theme& t) {
  const FleetCard c{g, history, t, labelCells, focused};
  const std::vector<int> widths = fleetFieldCells(cells, labelCells);
  std::string out;
  int used = 0;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    if (widths[i] == 0) continue;
    if (used > 0) {
      out += ' ';
      ++used;
    }
    out += kFields[i].draw(c, widths[i]);
    used += widths[i];
  }
  out.append(static_cast<size_t>(max0(cells - used)), ' ');
  return out;
}

int fleetPanelLines(int w, const viewInput& in) {
  const size_t n = in.snap.GPUs.size();
  const auto cols = static_cast<size_t>(fleetColumns(w, n, labelCellsOf(in.snap.GPUs)));
  return static_cast<int>((n + cols - 1) / cols) + kPanelEdges;
}

std::string renderFleetPanel(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const auto& gpus = in.snap.GPUs;
  const int labelCells = labelCellsOf(gpus);
  const int cols = fleetColumns(w, gpus.size(), labelCells);
  const int inner = std::max(w, 8) - 4;
  const int cells = cols == 2 ? (inner - sepCells()) / 2 : inner;
  const std::string sep = fg(t, t.BorderMuted).Render(kColumnSep);
  std::vector<std::string> lines;
  for (size_t i = 0; i < gpus.size(); i += static_cast<size_t>(cols)) {
    std::string line;
    for (size_t j = i; j < i + static_cast<size_t>(cols) && j < gpus.size(); ++j) {
      const GPU& g = gpus[j];
      if (j > i) line += sep;
      line += fleetCardLine(g, in.history.Of(g.Index), cells, labelCells,
                            in.focus && *in.focus == g.Index, t);
    }
    lines.push_back(std::move(line));
  }
  return panel(w, kTitle, "", lines, t);
}

}  // namespace voltrim::frontend
