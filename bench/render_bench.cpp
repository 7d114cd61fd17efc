// Cost of drawing one dashboard frame from a prepared view input.
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/render.h"
#include "frontend/view.h"

namespace {

using voltrim::frontend::viewInput;
using voltrim::snapshot::GPU;
using voltrim::snapshot::Process;

GPU card(int64_t i) {
  GPU g;
  g.Index = i;
  g.Name = "Intel Arc Pro B70";
  g.PCI = "0000:0" + std::to_string(3 + i) + ":00.0";
  g.Link = "Gen5 x16";
  g.Status = g.Throttle = i % 3 == 0 ? "limited" : "clear";
  if (i % 3 == 0) g.Reasons = {"PL1", "THERM"};
  g.UtilPct = 12.5 * static_cast<double>(i);
  g.PowerMW = 120000 + 10000 * i;
  g.PkgPowerMW = 90000;
  g.CapMW = 250000;
  g.PeakMW = 210000;
  g.EnergyMWh = 123456;
  g.Raw = {{"fan_rpm", "1500"}};
  g.FanRPM = 1500;
  g.VRAMKnown = true;
  g.VRAMUsedBytes = 8ull << 30;
  g.VRAMTotalBytes = 32ull << 30;
  g.VRAMPct = 25;
  g.ClkGTMHz = g.ClkGTReqMHz = 2400;
  g.ClkGTMinMHz = 400;
  g.ClkGTMaxMHz = 2800;
  g.TempCoreMC = 55000;
  g.TempCoreStale = i % 2 == 1;
  g.TempVRAMMC = 60000;
  g.TempMemctlMC = 58000;
  g.TempPCIEMC = 45000;
  g.TempMaxMC = 60000 + 1000 * i;
  g.GDDRChannels = {50000, 52000, 71000, 58000, 86000, 50000, 47000, 51000};
  g.GDDRMinMC = 47000;
  g.GDDRAvgMC = 58000;
  g.GDDRMaxMC = 86000;
  g.GDDRHotCh = 4;
  g.Engine3DPct = 40;
  g.EngineCMPPct = 30;
  return g;
}

viewInput input(int cards, int procs, int width, int height) {
  viewInput in;
  in.width = width;
  in.height = height;
  in.refresh = std::chrono::seconds(2);
  for (int i = 0; i < cards; ++i) in.snap.GPUs.push_back(card(i));
  for (int i = 0; i < procs; ++i) {
    Process p;
    p.PID = 1000 + (i * 7919) % 100000;
    p.GPUIndex = i % cards;
    p.VRAMBytes = static_cast<uint64_t>((i * 37) % 64) << 24;
    p.Engine3DPct = (i * 13) % 100;
    p.EngineCMPPct = (i * 29) % 100;
    p.Name = "inference-worker-" + std::to_string(i);
    in.snap.Processes.push_back(p);
  }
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
