/*
 * Keeps the fleet dashboard's model in step with a remote source of hosts. takeFleet merges each
 * refresh into shown.remote: it carries cards over for missing hosts, sorts hosts and cards, and
 * rebuilds the shown snapshot. The focus is an optional host instance, and showHost uses it to
 * fill shown.snap with either that host's snapshot or every host's processes joined in list order,
 * which processHost maps back to a host. focusHost restarts peaks, history and scroll, then asks
 * for the focused host's history. m.fetching allows one history fetch at a time, and takeHistory
 * starts the next one if the focus moved meanwhile. fleetKey turns the keys tab, shift+tab, s, f,
 * e and g into focus, sort and view changes.
 */
#include "frontend/fleet_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frontend/duration_text.h"
#include "frontend/process_table.h"

namespace voltrim::frontend {
namespace {

using snapshot::GPU;
using snapshot::Host;

// The narrowest gutter of a chart: "100°C" and a space.
constexpr int kChartGutterCells = 6;
constexpr const char* kWaiting = "waiting for the first answer";

// Reads ms as milliseconds since the system clock's epoch and formats that instant with stampNow.
std::string stampOf(int64_t ms) {
  return stampNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

// A missing host comes with no cards: it keeps those it had when it was last seen here.
void carryMissing(std::vector<Host>& hosts, const std::vector<Host>& before) {
  // Only a missing host that came with no cards takes the cards of the first earlier host with the
  // same Instance; a host not seen before stays empty.
  for (Host& h : hosts) {
    if (!h.Missing || !h.Snap.GPUs.empty()) continue;
    const auto was = std::find_if(before.begin(), before.end(),
                                  [&](const Host& b) { return b.Instance == h.Instance; });
    if (was != before.end()) h.Snap.GPUs = was->Snap.GPUs;
  }
}

// Under Name every card keys to 0, so only Index orders them. A NaN utilisation counts as 0, so
// comparisons stay consistent.
double cardKey(const GPU& g, HostSort o) {
  switch (o) {
    case HostSort::Power:
      return static_cast<double>(g.PowerMW);
    case HostSort::Temp:
      return static_cast<double>(g.TempMaxMC);
    case HostSort::Util:
      return std::isnan(g.UtilPct) ? 0 : g.UtilPct;
    case HostSort::Name:
      break;
  }
  return 0;
}

// A host's total power, its hottest card, its cards' mean utilisation.
double hostKey(const Host& h, HostSort o) {
  // Temp takes the largest card key starting from 0, and the other orders sum the keys. Util then
  // divides by the card count: cards at 40% and 60% give 50. A host with no cards keys to 0.
  double key = 0;
  for (const GPU& g : h.Snap.GPUs) {
    const double v = cardKey(g, o);
    key = o == HostSort::Temp ? std::max(key, v) : key + v;
  }
  if (o == HostSort::Util && !h.Snap.GPUs.empty()) key /= static_cast<double>(h.Snap.GPUs.size());
  return key;
}

// The positions of the hosts in tab's round: -1 is the whole fleet.
int64_t focusAt(const RemoteFleet& f) {
  // A focus naming no listed host gives -1, the same as no focus.
  if (!f.focus) return -1;
  for (size_t i = 0; i < f.hosts->size(); ++i) {
    if ((*f.hosts)[i].Instance == *f.focus) return static_cast<int64_t>(i);
  }
  return -1;
}

std::optional<std::string> nextHost(const RemoteFleet& f, bool forward) {
  const auto n = static_cast<int64_t>(f.hosts->size());
  const int64_t at = focusAt(f);
  // The whole fleet sits before the first host, and stepping past either end returns to it. With
  // three hosts, tab from host 2 gives 3, which is past the end, so nullopt. Shift+tab from the
  // whole fleet gives host 2.
  int64_t next = forward ? at + 1 : (at < 0 ? n - 1 : at - 1);
  if (next >= n || next < 0) return std::nullopt;
  return (*f.hosts)[static_cast<size_t>(next)].Instance;
}

// The input's snapshot for the focus: the focused host's, or the whole fleet's processes; a
// selection in the process table stays on its process, or on its row.
void showHost(Model& m) {
  viewInput& s = m.shown;
  const Host* h = focusedHost(*s.remote);
  s.snap = h != nullptr ? h->Snap : fleetProcesses(*s.remote);
  // The state is derived again from the new snapshot before the selection settles on it.
  s.state = deriveState(s.snap);
  settleSelection(s);
}

// The history of the focused host's cards, fetched unless a fetch is under way: the one
// under way starts the next when it ends.
term::Cmd fetchHistory(Model& m) {
  const RemoteFleet& f = *m.shown.remote;
  // Returns no command without a focus, without a source, or while a fetch is under way.
  // m.fetching is set before the command is returned, so a second call waits for takeHistory to
  // clear it.
  if (!f.focus || !m.fleets || m.fetching) return term::Cmd();
  m.fetching = f.focus;
  return historyCmd(m.fleets, m.ctx, fleetWindow(m.shown), historyPoints(m.shown.width), *f.focus);
}

// The charts' rings from a range answer, for the snapshot's cards that keep a history.
History historyOf(const snapshot::FleetHistory& h, const snapshot::Snapshot& s) {
  History out;
  for (const GPU& g : s.GPUs) {
    // At most kHistoryCards rings, taken in the snapshot's card order.
    if (out.Cards.size() == kHistoryCards) break;
    CardHistory card{.Index = g.Index, .Samples = {}};
    // A card takes the samples of the first answer card with the same Index. A card with no match
    // still takes a slot with an empty ring.
    for (const auto& c : h.Cards) {
      if (c.Index != g.Index) continue;
      for (const auto& p : c.Points) {
        card.Samples.Push(Sample{.atMS = p.AtMS,
                                 .utilPct = p.UtilPct,
                                 .powerMW = p.PowerMW,
                                 .tempMC = p.TempMC,
                                 .vramPct = p.VRAMPct});
      }
      break;
    }
    out.Cards.push_back(std::move(card));
  }
  return out;
}

// Gives "ok at <stamp>" without notes, else "partial at <stamp>" with each note joined by " · ".
std::string goodStatus(const snapshot::Fleet& f, int64_t doneMS) {
  if (f.Notes.empty()) return "ok at " + stampOf(doneMS);
  std::string out = "partial at " + stampOf(doneMS);
  for (const auto& note : f.Notes) out += " · " + note;
  return out;
}

}  // namespace

Model NewFleet(std::shared_ptr<FleetSource> src, const base::GetenvFunc& getenv,
               std::string source) {
  // Starts from New with a null first argument; the source goes to m.fleets. An engaged remote is
  // needed for takeFleet and fleetKey to act at all.
  Model m = New(nullptr, getenv, std::move(source));
  m.fleets = std::move(src);
  m.shown.kind = "prometheus";
  m.shown.view = ViewMode::Fleet;
  m.shown.sort = SortOrder::Busy;
  m.shown.remote = RemoteFleet{};
  m.shown.remote->status = kWaiting;
  return m;
}

int historyPoints(int width) {
  // The chart's cells are the width, raised to at least 8, less 4 and the gutter, with a floor of
  // 1. There are two samples per cell, capped at kHistorySamples. For example, width 80 gives 70
  // cells and 140 points, and width 5 gives 1 cell and 2 points.
  const int cells = std::max(std::max(width, 8) - 4 - kChartGutterCells, 1);
  return std::min(2 * cells, static_cast<int>(kHistorySamples));
}

std::chrono::milliseconds fleetWindow(const viewInput& in) {
  // The step is the refresh interval, with a floor of one second, so a 500 ms refresh counts as 1
  // s. A 2 s refresh at width 80 gives a window of 2 s × 139 = 278 s.
  const auto step = std::max<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(in.refresh), std::chrono::seconds(1));
  return step * (historyPoints(in.width) - 1);
}

void takeFleet(Model& m, const FleetMsg& msg) {
  // The pending count drops for every answer, even an error or one with no fleet shown.
  if (m.collecting > 0) m.collecting--;
  if (!m.shown.remote) return;
  RemoteFleet& f = *m.shown.remote;
  if (!msg.err.empty()) {
    f.failing = true;
    f.status = msg.err;
    // Once good data has been seen, the error carries that data's stamp and age, measured from the
    // failed answer's time.
    if (f.answered) {
      f.status = "data of " + stampOf(m.goodMS) + ", " + ageText(msg.doneMS - m.goodMS) +
                 " old · " + msg.err;
    }
    return;
  }
  snapshot::Fleet none;
  // A message without a fleet acts as an empty fleet.
  snapshot::Fleet& fleet = msg.fleet ? *msg.fleet : none;
  // This must read the old list before f.hosts is replaced below.
  carryMissing(fleet.Hosts, *f.hosts);
  sortHosts(fleet.Hosts, f.sort);
  f.hosts = HostList(std::move(fleet.Hosts));
  f.answered = true;
  f.failing = !fleet.Notes.empty();
  f.status = goodStatus(fleet, msg.doneMS);
  m.goodMS = msg.doneMS;
  m.shown.last = stampOf(msg.doneMS);
  // With no focus, fetchHistory returns no command, so dropping focusHost's result loses nothing.
  // Peaks and history are not fed on this path.
  if (f.focus && focusedHost(f) == nullptr) {
    // The focused host has gone past the window: the whole fleet again.
    focusHost(m, std::nullopt);
    m.shown.view = ViewMode::Fleet;
    return;
  }
  showHost(m);
  trackPeaks(m);
  recordHistory(m.shown.history, m.shown.snap);
}

term::Cmd takeHistory(Model& m, const HistoryMsg& msg) {
  // Cleared first, so that the fetch below may start.
  m.fetching.reset();
  if (!m.shown.remote) return term::Cmd();
  RemoteFleet& f = *m.shown.remote;
  // An answer for a host that is no longer focused is dropped, and the current focus, if any, is
  // fetched instead.
  if (f.focus != msg.instance) return fetchHistory(m);
  if (!msg.err.empty()) {
    f.failing = true;
    f.status = "charts: " + msg.err;
  } else {
    m.shown.history = historyOf(msg.history, m.shown.snap);
  }
  return term::Cmd();
}

void sortHosts(std::vector<Host>& hosts, HostSort order) {
  const auto byName = order == HostSort::Name;
  for (Host& h : hosts) {
    // Cards go by key descending, then by Index ascending.
    std::stable_sort(h.Snap.GPUs.begin(), h.Snap.GPUs.end(), [&](const GPU& a, const GPU& b) {
      if (!byName) {
        const double ka = cardKey(a, order), kb = cardKey(b, order);
        if (ka != kb) return ka > kb;
      }
      return a.Index < b.Index;
    });
  }
  // Hosts are ordered through pointers into hosts, which stays untouched until the sorted copy
  // replaces it.
  std::vector<std::pair<double, Host*>> keyed;
  keyed.reserve(hosts.size());
  for (Host& h : hosts) keyed.emplace_back(byName ? 0 : hostKey(h, order), &h);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Missing hosts go after present ones. Then hosts go by key descending, and ties go by
    // Instance ascending; under Name every key is 0, so Instance alone decides.
    if (a.second->Missing != b.second->Missing) return b.second->Missing;
    if (a.first != b.first) return a.first > b.first;
    return a.second->Instance < b.second->Instance;
  });
  std::vector<Host> sorted;
  sorted.reserve(hosts.size());
  for (auto& [key, h] : keyed) sorted.push_back(std::move(*h));
  hosts = std::move(sorted);
}

// Cycles Power, Temp, Util, Name, then back to Power.
HostSort nextHostSort(HostSort o) {
  switch (o) {
    case HostSort::Power:
      return HostSort::Temp;
    case HostSort::Temp:
      return HostSort::Util;
    case HostSort::Util:
      return HostSort::Name;
    case HostSort::Name:
      break;
  }
  return HostSort::Power;
}

const Host* focusedHost(const RemoteFleet& f) {
  const int64_t at = focusAt(f);
  return at < 0 ? nullptr : &(*f.hosts)[static_cast<size_t>(at)];
}

snapshot::Snapshot fleetProcesses(const RemoteFleet& f) {
  snapshot::Snapshot s;
  s.CollectorKind = "prometheus";
  size_t n = 0;
  for (const Host& h : *f.hosts) n += h.Snap.Processes.size();
  s.Processes.reserve(n);
  for (const Host& h : *f.hosts) {
    s.Processes.insert(s.Processes.end(), h.Snap.Processes.begin(), h.Snap.Processes.end());
    // Only positive counts of denied PIDs are added.
    if (h.Snap.DeniedPIDs > 0) s.DeniedPIDs += h.Snap.DeniedPIDs;
  }
  s.NoneVisible = s.Processes.empty();
  return s;
}

// Subtracts each host's process count in list order. With counts 3 and 2, index 4 becomes 1 at the
// second host, which holds it; index 5 or more gives nullptr.
const Host* processHost(const RemoteFleet& f, size_t i) {
  for (const Host& h : *f.hosts) {
    if (i < h.Snap.Processes.size()) return &h;
    i -= h.Snap.Processes.size();
  }
  return nullptr;
}

term::Cmd focusHost(Model& m, std::optional<std::string> instance) {
  viewInput& s = m.shown;
  // s.remote must hold a fleet, since it is dereferenced unchecked.
  s.remote->focus = std::move(instance);
  // Peaks and history are cleared before showHost, so trackPeaks starts from the new host's cards
  // alone.
  s.peakPwr.clear();
  s.peakTmp.clear();
  s.history = History{};
  s.scroll = 0;
  showHost(m);
  trackPeaks(m);
  return fetchHistory(m);
}

std::optional<term::Cmd> fleetKey(Model& m, const std::string& key) {
  if (!m.shown.remote) return std::nullopt;
  viewInput& s = m.shown;
  RemoteFleet& f = *s.remote;
  term::Cmd cmd;
  if (key == "tab" || key == "shift+tab") {
    const bool wasFocused = f.focus.has_value();
    std::optional<std::string> next = nextHost(f, key == "tab");
    const bool focused = next.has_value();
    cmd = focusHost(m, std::move(next));
    // A host shows its card panels; the whole fleet, its fleet view.
    if (!focused) s.view = ViewMode::Fleet;
    // Moving between hosts keeps the current view. Only the step from the whole fleet into a host
    // opens the card panels.
    if (focused && !wasFocused) s.view = ViewMode::Cards;
  } else if (key == "s") {
    f.sort = nextHostSort(f.sort);
    // The hosts are sorted in a copy, and a new HostList is built from it. The snapshot is rebuilt
    // afterwards, because the fleet's process order follows the host order.
    std::vector<Host> sorted = *f.hosts;
    sortHosts(sorted, f.sort);
    f.hosts = HostList(std::move(sorted));
    showHost(m);
  } else if (key == "f") {
    // The whole fleet has no view but its fleet view.
    if (f.focus) s.view = s.view == ViewMode::Fleet ? ViewMode::Cards : ViewMode::Fleet;
    s.scroll = 0;
    s.selected.reset();  // another body: the keys scroll it
  } else if (key == "e") {
    // The energy view, and back to where it came from: the whole fleet has its fleet view.
    const ViewMode back = f.focus ? ViewMode::Cards : ViewMode::Fleet;
    s.view = s.view == ViewMode::Energy ? back : ViewMode::Energy;
    s.scroll = 0;
    s.selected.reset();
  } else if (key == "g") {
    // From the whole fleet, g focuses the first listed host and opens its graphs. With no hosts,
    // only the scroll and selection reset.
    if (!f.focus && !f.hosts->empty()) {
      cmd = focusHost(m, f.hosts->front().Instance);
      s.view = ViewMode::Graphs;
    } else if (f.focus) {
      s.view = s.view == ViewMode::Graphs ? ViewMode::Cards : ViewMode::Graphs;
    }
    s.scroll = 0;
    s.selected.reset();
  } else {
    return std::nullopt;
  }
  return cmd;
}

}  // namespace voltrim::frontend
