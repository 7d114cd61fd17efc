// Cost of drawing one dashboard frame from a prepared view input.
#include <benchmark/benchmark.h>

#include <string>

#include "fixtures/records.h"
#include "frontend/render.h"
#include "frontend/view.h"

namespace {

using voltrim::frontend::viewInput;
using voltrim::snapshot::GPU;

// The full card, varied so that every kind of cell is drawn: throttled pills, stale
// temperatures, hot GDDR channels.
GPU card(int64_t i) {
  GPU g = voltrim::fixtures::fullCard(i);
  if (i % 3 == 0) {
    g.Status = g.Throttle = "limited";
    g.Reasons = {"PL1", "THERM"};
  }
  g.UtilPct = 12.5 * static_cast<double>(i);
  g.TempCoreStale = i % 2 == 1;
  g.TempMaxMC = 60000 + 1000 * i;
  g.GDDRChannels = {50000, 52000, 71000, 58000, 86000, 50000, 47000, 51000};
  g.GDDRMaxMC = g.GDDRHotMC = 86000;
  g.GDDRHotCh = 4;
  return g;
}

viewInput input(int cards, int procs, int width, int height) {
  viewInput in;
  in.width = width;
  in.height = height;
  in.refresh = std::chrono::seconds(2);
  for (int i = 0; i < cards; ++i) in.snap.GPUs.push_back(card(i));
  in.snap.Processes = voltrim::fixtures::manyProcesses(procs, cards);
  in.snap.DeniedPIDs = 3;
  return in;
}

void frame(benchmark::State& state, const viewInput& in) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string screen = voltrim::frontend::render(in);
    bytes = screen.size();
    benchmark::DoNotOptimize(screen);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The reference frame: 200x60, eight cards, 2,000 processes. Only the lines that fit are
// drawn, so the card blocks past the fourth and the table are never built.
void BM_Frame200x60_8Cards_2000Procs(benchmark::State& state) {
  frame(state, input(8, 2000, 200, 60));
}
BENCHMARK(BM_Frame200x60_8Cards_2000Procs);

// One card, so the process table shows and its head has to be chosen from 2,000.
void BM_Frame200x60_1Card_2000Procs(benchmark::State& state) {
  frame(state, input(1, 2000, 200, 60));
}
BENCHMARK(BM_Frame200x60_1Card_2000Procs);

// Height not yet known: everything is drawn, all 2,000 rows.
void BM_FrameUnfitted200_8Cards_2000Procs(benchmark::State& state) {
  frame(state, input(8, 2000, 200, 0));
}
BENCHMARK(BM_FrameUnfitted200_8Cards_2000Procs);

}  // namespace

BENCHMARK_MAIN();
