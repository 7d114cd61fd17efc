#include "frontend/gpu_block.h"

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

std::string celsiusN(int64_t mc) { return Celsius(mc, false); }

// The shown peak: the collector's own, or the dashboard's when that one is higher.
int64_t shownPeak(int64_t own, const PeakMap& peaks, int64_t index) {
  auto it = peaks.find(index);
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
  for (const auto& r : g.Reasons) safe.push_back(term::Sanitize(r));
  return snapshot::ReasonsText(safe);
}

}  // namespace

std::string cardLabel(const GPU& g) { return "GPU" + decimal(g.Index); }

std::string cardTitle(const GPU& g) { return cardLabel(g) + " · " + term::Sanitize(g.Family()); }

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
  if (g.Stale()) fg(t, t.TextMuted).RenderTo(row, "  (~ = parked, GT in C6)");
  return row;
}

std::string gddrRow(const Theme& t, const GPU& g, int lw) {
  if (g.GDDRMaxMC <= 0) return kvRow("GDDR", {muted("n/a", t)}, t);
  const auto& ch = g.GDDRChannels;
  if (!ch.empty() && static_cast<int64_t>(lw) >= 3 * static_cast<int64_t>(ch.size()) + 5) {
    std::string row = fg(t, t.Bronze).Render(padR("GDDR", 4));
    row += ' ';
    for (size_t i = 0; i < ch.size(); ++i) {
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
  return kvRow("ENG",
               {seg("3d", Percent(g.Engine3DPct), t), seg("blt", Percent(g.EngineBLTPct), t),
                seg("cmp", Percent(g.EngineCMPPct), t), seg("vid", Percent(g.EngineVIDPct), t),
                seg("enh", Percent(g.EngineENHPct), t)},
               t);
}

std::string throttleRow(const Theme& t, const GPU& g, bool limited) {
  std::string row = fg(t, t.Bronze).Render(padR("THR", 4));
  row += ' ';
  row += statusDot(limited, t);
  if (!limited) return row;
  row += "  ";
  fg(t, t.Bad).RenderTo(row, reasonsText(g));
  return row;
}

std::string renderGPUBlock(int w, const viewInput& in, const GPU& g) {
  const Theme& t = in.theme;
  const bool limited = g.LimitedAnySign();
  const int64_t peakMW = shownPeak(g.PeakMW, in.peakPwr, g.Index);
  const int64_t peakMC = shownPeak(g.TempMaxMC, in.peakTmp, g.Index);
  std::string right;
  if (w >= 40) right = statusDot(limited, t);
  std::string link = term::Sanitize(g.Link);
  if (g.Downtrained) link += " ↓";
  const int lw = w - 4;
  const double pwrPct =
      g.CapMW < 1 ? 0 : 100.0 * static_cast<double>(g.PowerMW) / static_cast<double>(g.CapMW);
  const std::vector<std::string> lines = {
      idLine(t, g, link),
      barLane("UTIL", Percent(g.UtilPct), lw, g.UtilPct, t),
      barLane("PWR", Watts(g.PowerMW), lw, pwrPct, t),
      barLane("TEMP", celsiusN(g.TempMaxMC), lw, static_cast<double>(g.TempMaxMC) / 1000, t),
      g.VRAMKnown ? barLane("VRAM", Percent(g.VRAMPct), lw, g.VRAMPct, t)
                  : barLane("VRAM", "n/a", lw, 0, t),
      clockRow(t, g),
      powerRow(t, g, peakMW),
      memoryRow(t, g),
      tempRow(t, g, peakMC),
      gddrRow(t, g, lw),
      engineRow(t, g),
      throttleRow(t, g, limited),
  };
  return panel(w, cardTitle(g), right, lines, t);
}

}  // namespace voltrim::frontend
