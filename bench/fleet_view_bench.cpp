// The dashboard on a server's fleet of 400 cards on 50 hosts (voltrim --prometheus): a frame
// of each of its views at 200x60, and what the dashboard does with a refresh's fleet once the
// client has it. bench/remote_fleet.py measures the client and the whole program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "frontend/app.h"
#include "frontend/fleet_model.h"
#include "frontend/render.h"
#include "sim/sim.h"
#include "snapshot/fleet.h"

namespace {

using namespace voltrim;
using frontend::Model;

constexpr int64_t kNowMS = 1797260943000;
constexpr int kHosts = 50, kCards = 8;
constexpr int kWidth = 200, kHeight = 60;

// Every host a simulated fleet of its own at a time of its own, so that the hosts differ; two
// of them stale and one missing, as a real fleet has.
snapshot::Fleet fleet() {
  snapshot::Fleet f;
  f.AtMS = kNowMS;
  for (int n = 0; n < kHosts; ++n) {
    snapshot::Host h;
    char name[32];
    std::snprintf(name, sizeof name, "gpu-%02d.rack-r12:9100", n);
    h.Instance = name;
    h.AgeMS = 1000 + 37 * n;
    h.IntervalMS = 15000;
    h.Snap = sim::simAt(kNowMS - h.AgeMS - 977'000 * int64_t{n}, kCards);
    h.Snap.CollectorKind = "prometheus";
    h.Stale = n == 7 || n == 31;
    f.Hosts.push_back(std::move(h));
  }
  f.Hosts[42].Missing = true;
  return f;
}

// A host's charts full: a range query's points, one per step of 2 s.
snapshot::FleetHistory historyOf(const std::string& instance) {
  snapshot::FleetHistory h;
  for (int c = 0; c < kCards; ++c) h.Cards.push_back({instance, c, {}});
  const int points = frontend::historyPoints(kWidth);
  for (int i = points - 1; i >= 0; --i) {
    const int64_t at = kNowMS - 2000 * int64_t{i};
    for (const auto& g : sim::simAt(at, kCards).GPUs) {
      h.Cards[static_cast<size_t>(g.Index)].Points.push_back({at, static_cast<float>(g.UtilPct),
                                                              static_cast<float>(g.PowerMW),
                                                              static_cast<float>(g.TempMaxMC), 50});
    }
  }
  return h;
}

Model send(Model m, const term::Msg& msg) { return frontend::Update(std::move(m), msg).first; }

// The dashboard after two refreshes, then the keys.
Model dashboard(std::initializer_list<const char*> keys) {
  Model m = frontend::NewFleet(nullptr, nullptr, "Prometheus http://prometheus:9090");
  m = send(std::move(m), term::WindowSizeMsg{kWidth, kHeight});
  m = send(std::move(m),
           frontend::FleetMsg{std::make_shared<snapshot::Fleet>(fleet()), "", kNowMS - 2000});
  m = send(std::move(m),
           frontend::FleetMsg{std::make_shared<snapshot::Fleet>(fleet()), "", kNowMS});
  for (const char* k : keys) m = send(std::move(m), term::KeyMsg{k});
  if (m.shown.remote->focus) {
    const std::string host = *m.shown.remote->focus;
    m = send(std::move(m), frontend::HistoryMsg{host, historyOf(host), ""});
  }
  return m;
}

void frame(benchmark::State& state, const Model& m) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string screen = frontend::render(m.shown);
    bytes = screen.size();
    benchmark::DoNotOptimize(screen);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The first view: a host line and the cards of each host, the fleet's processes under them.
void BM_FleetView(benchmark::State& state) { frame(state, dashboard({})); }
BENCHMARK(BM_FleetView);

// Scrolled to the end: the lines above are counted, not drawn.
void BM_FleetViewScrolledToTheEnd(benchmark::State& state) {
  Model m = dashboard({});
  m.shown.scroll = 1 << 30;
  frame(state, m);
}
BENCHMARK(BM_FleetViewScrolledToTheEnd);

// A host focused: its eight card panels.
void BM_HostCards(benchmark::State& state) { frame(state, dashboard({"tab"})); }
BENCHMARK(BM_HostCards);

// A host focused in the fleet view: its cards' sparklines from a full history.
void BM_HostInFleetView(benchmark::State& state) { frame(state, dashboard({"tab", "f"})); }
BENCHMARK(BM_HostInFleetView);

// The focused host's charts, full from the range query.
void BM_HostGraphs(benchmark::State& state) { frame(state, dashboard({"g"})); }
BENCHMARK(BM_HostGraphs);

// What the dashboard does with a refresh's fleet: the missing host's cards kept, hosts and
// cards sorted, the fleet's processes gathered.
void BM_TakeRefresh(benchmark::State& state) {
  Model m = dashboard({});
  const snapshot::Fleet next = fleet();
  for (auto _ : state) {
    m = send(std::move(m), frontend::FleetMsg{std::make_shared<snapshot::Fleet>(next), "", kNowMS});
    benchmark::DoNotOptimize(m.shown.remote);
  }
}
BENCHMARK(BM_TakeRefresh);

// The same with a host focused: its cards also go to the peaks and the history.
void BM_TakeRefreshHostFocused(benchmark::State& state) {
  Model m = dashboard({"tab"});
  const snapshot::Fleet next = fleet();
  for (auto _ : state) {
    m = send(std::move(m), frontend::FleetMsg{std::make_shared<snapshot::Fleet>(next), "", kNowMS});
    benchmark::DoNotOptimize(m.shown.remote);
  }
}
BENCHMARK(BM_TakeRefreshHostFocused);

}  // namespace

BENCHMARK_MAIN();
