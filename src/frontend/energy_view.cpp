#include "frontend/energy_view.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "frontend/gpu_block.h"
#include "frontend/primitives.h"
#include "snapshot/format.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/sanitize.h"

namespace voltrim::frontend {
namespace {

using snapshot::EnergySplit;
using snapshot::GPU;

constexpr int kBarCells = 16;
constexpr int kLabelCells = 6;  // "GPU15 "
constexpr int kWhCells = 10, kShareCells = 6;
constexpr int kMaxNameCells = 48;  // the figures stay near the names on a wide screen

double share(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The three parts as one bar of cells cells, each in its own glyph as well as its own colour,
// so that it reads without colours too: idle ▒, processes █, unattributed ░.
std::string splitBar(const EnergySplit& e, int cells, const Theme& t) {
  const auto cellsOf = [&](uint64_t part) {
    return static_cast<int>(share(part, e.TotalUJ) / 100 * cells + 0.5);
  };
  const int idle = cellsOf(e.IdleUJ);
  const int processes = std::min(cellsOf(e.ProcessesUJ), cells - idle);
  const int unattributed = e.TotalUJ == 0 ? 0 : cells - processes - idle;
  std::string out = fg(t, t.BorderMuted).Render("▕");
  fg(t, t.TextMuted).RenderTo(out, repeat("▒", idle));
  fg(t, t.Good).RenderTo(out, repeat("█", processes));
  fg(t, t.Warn).RenderTo(out, repeat("░", unattributed));
  fg(t, t.BarEmpty).RenderTo(out, repeat(" ", cells - processes - idle - unattributed));
  fg(t, t.BorderMuted).RenderTo(out, "▏");
  return out;
}

// A part in watt-hours and as a share of the total, or as the share alone.
std::string part(std::string_view label, uint64_t uj, uint64_t total, bool inWh, const Theme& t) {
  const std::string pct = snapshot::Percent(share(uj, total));
  return seg(label, inWh ? snapshot::WattHours(uj) + " " + pct : pct, t);
}

// The figures after the card's total: the parts in watt-hours and shares, or in shares alone.
std::string splitFigures(const EnergySplit& e, bool inWh, const Theme& t) {
  std::vector<std::string> parts{part("idle", e.IdleUJ, e.TotalUJ, inWh, t),
                                 part("processes", e.ProcessesUJ, e.TotalUJ, inWh, t),
                                 part("unattributed", e.UnattributedUJ, e.TotalUJ, inWh, t)};
  parts.push_back(e.IdleMW >= 0 ? seg("idle power", snapshot::Watts(e.IdleMW), t)
                                : muted("idle power not learned", t));
  if (e.Resets > 0) {
    parts.push_back(fg(t, t.Warn).Render(
        decimal(e.Resets) + (e.Resets == 1 ? " counter reset" : " counter resets") + " left out"));
  }
  std::string out;
  for (const std::string& p : parts) out += fg(t, t.BorderMuted).Render(kSep) + p;
  return out;
}

// How a card's line shows its split: with a bar or not, the parts in watt-hours or not.
struct SplitForm {
  bool bar, inWh;
};
// The forms in the order they are tried, the first that every card's line fits taking it: the
// watt-hours go before the bar, which is only a picture of the shares.
constexpr SplitForm kSplitForms[] = {{true, true}, {false, true}, {true, false}, {false, false}};

std::string splitLine(const GPU& g, SplitForm form, const Theme& t) {
  const EnergySplit& e = g.Energy;
  std::string line = fg(t, t.Bronze).Render(padR(cardLabel(g), kLabelCells));
  if (!e.Known) return line + muted("no energy counter", t);
  if (form.bar) line += splitBar(e, kBarCells, t) + " ";
  fg(t, t.Value).RenderTo(line, snapshot::WattHours(e.TotalUJ));
  return line + splitFigures(e, form.inWh, t);
}

const std::vector<snapshot::EnergyTotal>& totalsOf(const viewInput& in, bool byOwner) {
  return byOwner ? in.snap.EnergyByOwner : in.snap.EnergyByUser;
}

std::string totalLine(const snapshot::EnergyTotal& total, uint64_t all, int inner, bool byOwner,
                      const Theme& t) {
  const int nameCells = std::clamp(inner - kWhCells - kShareCells, 8, kMaxNameCells);
  std::string name;
  if (total.Name.empty()) {
    name = muted(padR(byOwner ? "(no unit, container or pod)" : "(unknown user)", nameCells), t);
  } else {
    name = fg(t, t.Text).Render(padR(term::Sanitize(total.Name), nameCells));
  }
  return name + fg(t, t.Value).Render(padL(snapshot::WattHours(total.UJ), kWhCells)) +
         fg(t, t.Text).Render(padL(snapshot::Percent(share(total.UJ, all)), kShareCells));
}

}  // namespace

bool energyKept(const snapshot::Snapshot& s) {
  return std::any_of(s.GPUs.begin(), s.GPUs.end(), [](const GPU& g) { return g.Energy.Known; });
}

std::string renderEnergySplitPanel(int w, const viewInput& in) {
  const Theme& t = in.theme;
  const int inner = std::max(w, 8) - 4;
  // The lines read alike: one form for all, the first all of them fit in (the last is cut).
  std::vector<std::string> lines;
  for (const SplitForm& form : kSplitForms) {
    lines.clear();
    for (const GPU& g : in.snap.GPUs) lines.push_back(splitLine(g, form, t));
    if (std::all_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return tuikit::layout::Width(l) <= inner; })) {
      break;
    }
  }
  return panel(w, "Energy since start", muted("an estimate", t), lines, t);
}

int energySplitPanelLines(const viewInput& in) {
  return static_cast<int>(in.snap.GPUs.size()) + kPanelEdges;
}

std::string renderEnergyTotalsPanel(int w, const viewInput& in, bool byOwner) {
  const Theme& t = in.theme;
  const int inner = std::max(w, 8) - 4;
  const auto& totals = totalsOf(in, byOwner);
  // Shares of all the processes were given: the snapshot lists the largest totals only.
  uint64_t all = 0;
  for (const GPU& g : in.snap.GPUs) all += g.Energy.ProcessesUJ;
  std::vector<std::string> lines;
  lines.reserve(totals.size() + 1);
  for (const auto& total : totals) lines.push_back(totalLine(total, all, inner, byOwner, t));
  if (lines.empty()) lines.push_back(muted("no energy given to a process yet", t));
  return panel(w, byOwner ? "Energy by owner" : "Energy by user", muted("since start", t), lines,
               t);
}

int energyTotalsPanelLines(const viewInput& in, bool byOwner) {
  return static_cast<int>(std::max<size_t>(totalsOf(in, byOwner).size(), 1)) + kPanelEdges;
}

std::string renderNoEnergyPanel(int w, const viewInput& in) {
  const Theme& t = in.theme;
  return panel(w, "Energy", "",
               {muted("no energy account from this source:", t),
                muted("voltrim's own collector and the simulated fleet keep one", t)},
               t);
}

}  // namespace voltrim::frontend
