// The views of a large fleet: a full frame of each at 200x60 with 16 simulated cards and
// 2,000 processes, its history full, and a message that changes nothing shown.
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/app.h"
#include "frontend/history.h"
#include "frontend/render.h"
#include "frontend/view.h"
#include "sim/sim.h"

namespace {

using namespace voltrim;
using frontend::SortOrder;
using frontend::viewInput;
using frontend::ViewMode;

constexpr int64_t kStartMS = 1797260943000;
constexpr int kCards = 16;
constexpr int kWidth = 200, kHeight = 60;

void addProcesses(snapshot::Snapshot& s, int n) {
  s.Processes.clear();
  for (int i = 0; i < n; ++i) {
    snapshot::Process p;
    p.PID = 1000 + (i * 7919) % 100000;
    p.GPUIndex = i % kCards;
    p.VRAMBytes = static_cast<uint64_t>((i * 37) % 64) << 24;
    p.Engine3DPct = (i * 13) % 100;
    p.EngineCMPPct = (i * 29) % 100;
    p.EngineVIDPct = (i * 7) % 100;
    p.Name = "inference-worker-" + std::to_string(i);
    s.Processes.push_back(p);
  }
}

// The fleet at time t after a full history of samples every 2 s.
viewInput fleetAt(int64_t t, ViewMode view) {
  viewInput in;
  for (int64_t i = static_cast<int64_t>(frontend::kHistorySamples) - 1; i >= 0; --i) {
    in.snap = sim::simAt(t - 2000 * i, kCards);
    frontend::recordHistory(in.history, in.snap);
  }
  addProcesses(in.snap, 2000);
  in.snap.DeniedPIDs = 3;
  in.width = kWidth;
  in.height = kHeight;
  in.refresh = std::chrono::seconds(2);
  in.view = view;
  return in;
}

void frame(benchmark::State& state, const viewInput& in) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string screen = frontend::render(in);
    bytes = screen.size();
    benchmark::DoNotOptimize(screen);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Cards(benchmark::State& state) { frame(state, fleetAt(kStartMS, ViewMode::Cards)); }
BENCHMARK(BM_Cards);

// The process table in view, sorted by an engine's load.
void BM_CardsFocusedByCMP(benchmark::State& state) {
  viewInput in = fleetAt(kStartMS, ViewMode::Cards);
  in.focus = 5;
  in.sort = SortOrder::EngineCMP;
  frame(state, in);
}
BENCHMARK(BM_CardsFocusedByCMP);

// The last rows of the process table: every row above is ordered, none is drawn.
void BM_CardsScrolledToTheEnd(benchmark::State& state) {
  viewInput in = fleetAt(kStartMS, ViewMode::Cards);
  in.scroll = 1 << 30;
  frame(state, in);
}
BENCHMARK(BM_CardsScrolledToTheEnd);

void BM_Fleet(benchmark::State& state) { frame(state, fleetAt(kStartMS, ViewMode::Fleet)); }
BENCHMARK(BM_Fleet);

void BM_FleetByName(benchmark::State& state) {
  viewInput in = fleetAt(kStartMS, ViewMode::Fleet);
  in.sort = SortOrder::Name;
  frame(state, in);
}
BENCHMARK(BM_FleetByName);

void BM_GraphsAllCards(benchmark::State& state) {
  frame(state, fleetAt(kStartMS, ViewMode::Graphs));
}
BENCHMARK(BM_GraphsAllCards);

void BM_GraphsFocused(benchmark::State& state) {
  viewInput in = fleetAt(kStartMS, ViewMode::Graphs);
  in.focus = 3;
  frame(state, in);
}
BENCHMARK(BM_GraphsFocused);

// A message that changes nothing shown (the timer's tick) in the graph view: the screen
// takes the model's input into its storage, finds it equal to the one drawn and is not built
// again. The history counter is the memory of the full rings of the 16 cards.
void BM_ScreenUnchanged(benchmark::State& state) {
  const viewInput in = fleetAt(kStartMS, ViewMode::Graphs);
  frontend::Model m = frontend::New(nullptr, nullptr);
  m.shown.width = kWidth;
  m.shown.height = kHeight;
  m.shown.view = ViewMode::Graphs;
  m.shown.snap = in.snap;
  m.shown.history = in.history;
  frontend::Screen screen;
  screen.Of(m.shown);
  for (auto _ : state) {
    m = frontend::Update(std::move(m), frontend::tickMsg{}).first;
    benchmark::DoNotOptimize(screen.Of(m.shown));
  }
  size_t history = 0;
  for (const auto& c : m.shown.history.Cards)
    history += c.Samples.Size() * sizeof(frontend::Sample);
  state.counters["history bytes"] = static_cast<double>(history);
}
BENCHMARK(BM_ScreenUnchanged);

}  // namespace

BENCHMARK_MAIN();
