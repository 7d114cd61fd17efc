/*
 * Draws one card's panel from a fixed table of line builders. renderGPUBlock packs the card,
 * theme, inner width, peaks and throttle flag into a CardLines. It then runs every entry of kLines
 * in order and frames the lines with panel, so gpuBlockLines always matches the panel's height.
 * Each row helper formats one labelled row through kvRow and seg, and text that comes from the
 * card passes through term::Sanitize first. The peaks shown are the larger of the collector's own
 * and the dashboard's per-index maps.
 */
#include "frontend/gpu_block.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/components/status.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {

namespace {

using snapshot::Celsius;
using snapshot::HumanBytes;
using snapshot::Percent;
using snapshot::Watts;
namespace components = tuikit::components;

// Celsius with its stale flag off.
std::string celsiusN(int64_t mc) { return Celsius(mc, false); }

// The shown peak: the collector's own, or the dashboard's when that one is higher.
int64_t shownPeak(int64_t own, const PeakMap& peaks, int64_t index) {
  auto it = peaks.find(index);
  // A card index absent from the map keeps the collector's peak.
  return it != peaks.end() && it->second > own ? it->second : own;
}

// The state dot of the top edge and the throttle row.
std::string statusDot(bool limited, const Theme& t) {
  return limited ? components::DotStatus("LIMITED", components::StateBad, t)
                 : components::DotStatus(snapshot::kStatusClear, components::StateOK, t);
}

std::string reasonsText(const GPU& g) {
  std::vector<std::string> safe;
  safe.reserve(g.Reasons.size());
  // Each reason is sanitized before snapshot::ReasonsText joins them.
  for (const auto& r : g.Reasons) safe.push_back(term::Sanitize(r));
  return snapshot::ReasonsText(safe);
}

}  // namespace

std::string cardLabel(const GPU& g) { return "GPU" + decimal(g.Index); }

std::string cardTitle(const GPU& g) { return cardLabel(g) + " · " + term::Sanitize(g.Family()); }

// Keeps each index at its first appearance: cards 0, 1, 0, 2 give the stops 0, 1, 2.
std::vector<int64_t> focusStops(const snapshot::Snapshot& s) {
  std::vector<int64_t> stops;
  for (const auto& g : s.GPUs) {
    if (std::find(stops.begin(), stops.end(), g.Index) == stops.end()) stops.push_back(g.Index);
  }
  return stops;
}

std::string panelTitle(const viewInput& in, const GPU& g) {
  std::string title = cardTitle(g);
  // With no focus, or a focus not among the stops, the title stays plain.
  if (!in.focus) return title;
  const std::vector<int64_t> stops = focusStops(in.snap);
  const auto at = std::find(stops.begin(), stops.end(), *in.focus);
  if (at == stops.end()) return title;
  // The position counts from 1. Focus 3 among the stops 0, 1, 3, 5 gives "focused 3 of 4".
  return title + " · focused " + decimal(at - stops.begin() + 1) + " of " +
         decimal(static_cast<int64_t>(stops.size()));
}

std::string statusWord(const GPU& g) {
  return std::string(g.LimitedAnySign() ? snapshot::kStatusLimited : snapshot::kStatusClear);
}

std::string mhz(int64_t v) { return decimal(v) + "MHz"; }

std::string clkState(int64_t clockMHz) { return clockMHz <= 0 ? "rc6" : mhz(clockMHz); }

std::string fanText(const GPU& g) { return g.Has("fan_rpm") ? decimal(g.FanRPM) + "rpm" : "—"; }

std::string idLine(const Theme& t, const GPU& g, std::string_view link) {
  return kvRow(
      "DEV",
      {seg("pci", term::Sanitize(g.PCI), t), seg("link", link, t), seg("status", statusWord(g), t)},
      t);
}

std::string clockRow(const Theme& t, const GPU& g) {
  return kvRow("CLK",
               {seg("gfx", clkState(g.ClkGTMHz), t), seg("req", mhz(g.ClkGTReqMHz), t),
                seg("rng", decimal(g.ClkGTMinMHz) + "-" + decimal(g.ClkGTMaxMHz), t),
                seg("media", clkState(g.ClkMediaMHz), t), seg("mreq", mhz(g.ClkMediaReqMHz), t)},
               t);
}

std::string powerRow(const Theme& t, const GPU& g, int64_t peakMW) {
  return kvRow(
      "PWR",
      {seg("card", Watts(g.PowerMW), t), seg("cap", Watts(g.CapMW), t),
       seg("pkg", Watts(g.PkgPowerMW), t), seg("peak", Watts(peakMW), t), seg("fan", fanText(g), t),
       seg("wh", base::FormatFixed(static_cast<double>(g.EnergyMWh) / 1000, 1), t)},
      t);
}

std::string memoryRow(const Theme& t, const GPU& g) {
  if (!g.VRAMKnown) return kvRow("MEM", {muted("VRAM unavailable", t)}, t);
  return kvRow("MEM",
               {seg("used", HumanBytes(g.VRAMUsedBytes), t),
                seg("total", HumanBytes(g.VRAMTotalBytes), t), seg("pct", Percent(g.VRAMPct), t)},
               t);
}

std::string tempRow(const Theme& t, const GPU& g, int64_t peakMC) {
  std::string row = kvRow(
      "TMP",
      {seg("core", Celsius(g.TempCoreMC, g.TempCoreStale), t),
       seg("vram", celsiusN(g.TempVRAMMC), t), seg("mctl", celsiusN(g.TempMemctlMC), t),
       seg("pcie", Celsius(g.TempPCIEMC, g.TempPCIEStale), t), seg("peak", celsiusN(peakMC), t)},
      t);
  // A muted note follows the row when the card's readings are stale.
  if (g.Stale()) fg(t, t.TextMuted).RenderTo(row, "  (~ = parked, GT in C6)");
  return row;
}

std::string gddrRow(const Theme& t, const GPU& g, int lw) {
  // A maximum of 0 or below reads as no GDDR sensors.
  if (g.GDDRMaxMC <= 0) return kvRow("GDDR", {muted("n/a", t)}, t);
  const auto& ch = g.GDDRChannels;
  // Per-channel cells need 3 cells for each channel plus 5, in int64_t. Eight channels need an
  // inner width of 29, and a narrower panel gets the summary row.
  if (!ch.empty() && static_cast<int64_t>(lw) >= 3 * static_cast<int64_t>(ch.size()) + 5) {
    std::string row = fg(t, t.Bronze).Render(padR("GDDR", 4));
    row += ' ';
    for (size_t i = 0; i < ch.size(); ++i) {
      // Integer division by 1000, so 69999 m°C counts as 69 and is still marked hot.
      bool hot = static_cast<int64_t>(i) == g.GDDRHotCh && ch[i] / 1000 < 70;
      row += heatCell(ch[i], hot, t);
    }
    return row;
  }
  return kvRow("GDDR",
               {seg("min", celsiusN(g.GDDRMinMC), t), seg("avg", celsiusN(g.GDDRAvgMC), t),
                seg("max", celsiusN(g.GDDRMaxMC), t), seg("hot", "ch" + decimal(g.GDDRHotCh), t)},
               t);
}

std::string engineRow(const Theme& t, const GPU& g) {
  std::vector<std::string> loads;
  loads.reserve(std::size(snapshot::kEngines));
  // Each entry of snapshot::kEngines reads its card field through the pointer to member e.Card.
  for (const auto& e : snapshot::kEngines) loads.push_back(seg(e.Label, Percent(g.*e.Card), t));
  return kvRow("ENG", loads, t);
}

std::string throttleRow(const Theme& t, const GPU& g, bool limited) {
  std::string row = fg(t, t.Bronze).Render(padR("THR", 4));
  row += ' ';
  row += statusDot(limited, t);
  // The reasons follow only when the card is limited.
  if (!limited) return row;
  row += "  ";
  fg(t, t.Bad).RenderTo(row, reasonsText(g));
  return row;
}

namespace {

// What the lines of one card's panel are drawn from.
struct CardLines {
  // CardLines holds references into renderGPUBlock's arguments and lives only for that call.
  const Theme& t;
  const GPU& g;
  std::string link;  // with the mark of a downtrained link
  int lw;            // the panel's inner width
  int64_t peakMW, peakMC;
  bool limited;
};

double powerPct(const GPU& g) {
  // A cap below 1 mW gives 0 instead of a division by zero. For example, 150000 of 300000 mW gives
  // 50.
  return g.CapMW < 1 ? 0 : 100.0 * static_cast<double>(g.PowerMW) / static_cast<double>(g.CapMW);
}

std::string vramLane(const CardLines& c) {
  if (!c.g.VRAMKnown) return barLane("VRAM", "n/a", c.lw, 0, c.t);
  return barLane("VRAM", Percent(c.g.VRAMPct), c.lw, c.g.VRAMPct, c.t);
}

// The panel's lines, top to bottom: its height is theirs and the edges.
constexpr std::string (*kLines[])(const CardLines&) = {
    [](const CardLines& c) { return idLine(c.t, c.g, c.link); },
    [](const CardLines& c) {
      return barLane("UTIL", Percent(c.g.UtilPct), c.lw, c.g.UtilPct, c.t);
    },
    [](const CardLines& c) { return barLane("PWR", Watts(c.g.PowerMW), c.lw, powerPct(c.g), c.t); },
    [](const CardLines& c) {
      // 85000 m°C gives 85, so a reading of 100 °C fills the bar.
      const double pct = static_cast<double>(c.g.TempMaxMC) / 1000;  // full at 100 °C
      return barLane("TEMP", celsiusN(c.g.TempMaxMC), c.lw, pct, c.t);
    },
    vramLane,
    [](const CardLines& c) { return clockRow(c.t, c.g); },
    [](const CardLines& c) { return powerRow(c.t, c.g, c.peakMW); },
    [](const CardLines& c) { return memoryRow(c.t, c.g); },
    [](const CardLines& c) { return tempRow(c.t, c.g, c.peakMC); },
    [](const CardLines& c) { return gddrRow(c.t, c.g, c.lw); },
    [](const CardLines& c) { return engineRow(c.t, c.g); },
    [](const CardLines& c) { return throttleRow(c.t, c.g, c.limited); },
};

}  // namespace

// Adding or removing a builder in kLines changes the panel's height along with it.
int gpuBlockLines() { return static_cast<int>(std::size(kLines)) + kPanelEdges; }

std::string renderGPUBlock(int w, const viewInput& in, const GPU& g) {
  const Theme& t = in.theme;
  // The inner width lw is four cells narrower than the panel.
  CardLines c{.t = t,
              .g = g,
              .link = term::Sanitize(g.Link),
              .lw = w - 4,
              .peakMW = shownPeak(g.PeakMW, in.peakPwr, g.Index),
              .peakMC = shownPeak(g.TempMaxMC, in.peakTmp, g.Index),
              .limited = g.LimitedAnySign()};
  // The mark is added after sanitizing, so it stays unaltered.
  if (g.Downtrained) c.link += " ↓";
  std::vector<std::string> lines;
  lines.reserve(std::size(kLines));
  for (const auto& line : kLines) lines.push_back(line(c));
  // The state dot shows on the top edge only when the panel is at least 40 cells wide.
  const std::string right = w >= 40 ? statusDot(c.limited, t) : "";
  return panel(w, panelTitle(in, g), right, lines, t);
}

}  // namespace voltrim::frontend
