#include "frontend/fleet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/chart.h"
#include "frontend/gpu_block.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/components/pill.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;

constexpr int kTwoColumnsFrom = 80;
constexpr int kSparklineMin = 4;  // narrower than this, a sparkline says nothing
constexpr const char* kTitle = "Fleet";
constexpr std::string_view kColumnSep = " │ ";

// "123/250W", or the power alone without a cap.
std::string powerText(const GPU& g) {
  std::string p = snapshot::Watts(g.PowerMW);
  if (g.CapMW < 1) return p;
  p.pop_back();  // the unit once, after the cap
  return p + "/" + snapshot::Watts(g.CapMW);
}

std::string vramText(const GPU& g) {
  if (!g.VRAMKnown) return "n/a";
  return snapshot::HumanBytes(g.VRAMUsedBytes) + "/" + snapshot::HumanBytes(g.VRAMTotalBytes);
}

// The two busiest engines at 0.5 % or more (shown rounded, so exactly 0.5 reads "0%"), or
// "idle".
std::string enginesText(const GPU& g) {
  struct Engine {
    std::string_view label;
    double pct;
  };
  std::array<Engine, std::size(snapshot::kEngines)> engines;
  for (size_t i = 0; i < engines.size(); ++i) {
    const double pct = g.*snapshot::kEngines[i].Card;
    engines[i] = {snapshot::kEngines[i].Label, std::isnan(pct) ? 0 : pct};
  }
  std::stable_sort(engines.begin(), engines.end(),
                   [](const Engine& a, const Engine& b) { return a.pct > b.pct; });
  std::string out;
  for (size_t i = 0; i < 2 && engines[i].pct >= 0.5; ++i) {
    if (!out.empty()) out += ' ';
    out.append(engines[i].label).append(" ").append(snapshot::Percent(engines[i].pct));
  }
  return out.empty() ? "idle" : out;
}

// A bar of barCells cells and the percent.
std::string utilText(double pct, int barCells, const Theme& t) {
  std::string out;
  appendBar(out, pct, barCells, t);
  out += ' ';
  fg(t, t.Value).RenderTo(out, padL(snapshot::Percent(pct), 4));
  return out;
}

// Appends fields separated by one space while they fit in cells.
class LineBuilder {
 public:
  explicit LineBuilder(int cells) : cells_(cells) {}
  bool add(std::string_view text, int width) {
    const int gap = used_ > 0 ? 1 : 0;
    if (used_ + gap + width > cells_) return false;
    out_.append(static_cast<size_t>(gap), ' ');
    out_ += text;
    used_ += gap + width;
    return true;
  }
  int room() const { return cells_ - used_ - (used_ > 0 ? 1 : 0); }
  std::string done() {
    if (used_ < cells_) out_.append(static_cast<size_t>(cells_ - used_), ' ');
    return std::move(out_);
  }

 private:
  int cells_;
  int used_ = 0;
  std::string out_;
};

}  // namespace

int fleetColumns(int w, size_t cards) { return cards >= 2 && w >= kTwoColumnsFrom ? 2 : 1; }

std::string fleetCardLine(const GPU& g, const CardHistory* history, int cells, int labelCells,
                          bool focused, const Theme& t) {
  LineBuilder line(cells);
  const term::Style labelStyle = focused ? markStyle(t.KeycapBg, t.Gold).Bold() : fg(t, t.Bronze);
  line.add(labelStyle.Render(padR(cardLabel(g), labelCells)), labelCells);
  const bool limited = g.LimitedAnySign();
  const std::string pill =
      limited ? tuikit::components::solidPill("LIM", t.Bad, t.Background)
              : tuikit::components::solidPill("ok ", t.GoodBadgeBg, t.GoodBadgeText);
  const int barCells = cells >= 60 ? 10 : 5;
  const std::pair<std::string, int> parts[] = {
      {pill, 5},
      {utilText(g.UtilPct, barCells, t), barCells + 5},
      {fg(t, t.Value).Render(padR(powerText(g), 8)), 8},
      {fg(t, t.Value).Render(padR(snapshot::Celsius(g.TempMaxMC, false), 5)), 5},
      {fg(t, t.Value).Render(padR(vramText(g), 11)), 11},
      {fg(t, t.Text).Render(padR(enginesText(g), 14)), 14},
  };
  for (const auto& [text, width] : parts) {
    if (!line.add(text, width)) break;
  }
  const int room = line.room();
  if (history != nullptr && room >= kSparklineMin) {
    const auto values = seriesValues(history->Samples, Series::Util, static_cast<size_t>(room));
    line.add(columnChart(values, 100, room, 1, t).front(), room);
  }
  return line.done();
}

int fleetPanelLines(int w, const viewInput& in) {
  const size_t n = in.snap.GPUs.size();
  const auto cols = static_cast<size_t>(fleetColumns(w, n));
  return static_cast<int>((n + cols - 1) / cols) + kPanelEdges;
}

std::string renderFleetPanel(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const auto& gpus = in.snap.GPUs;
  const int cols = fleetColumns(w, gpus.size());
  const int inner = std::max(w, 8) - 4;
  const int sepCells = static_cast<int>(tuikit::layout::Width(kColumnSep));
  const int cells = cols == 2 ? (inner - sepCells) / 2 : inner;
  int labelCells = 0;
  for (const auto& g : gpus) labelCells = std::max(labelCells, tuikit::layout::Width(cardLabel(g)));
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
