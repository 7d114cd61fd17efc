// One dashboard frame on the simulated fleet: the cost of building the screen, and the bytes
// the frame writer sends to the terminal for it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frontend/app.h"
#include "sim/sim_collector.h"
#include "term/runtime/frame.h"

namespace {

using namespace voltrim;

constexpr int64_t kStartMS = 1797260943000;

frontend::Model simModel(int64_t nowMS, int cards = 2) {
  auto coll = std::make_shared<sim::SimCollector>(cards, [nowMS] { return nowMS; });
  frontend::Model m = frontend::New(coll, nullptr);
  m = frontend::Update(std::move(m), term::WindowSizeMsg{120, 60}).first;
  m = frontend::Update(std::move(m), frontend::collectCmd(coll, m.ctx).func()()).first;
  return m;
}

void BM_View(benchmark::State& state) {
  const frontend::Model m = simModel(kStartMS);
  for (auto _ : state) benchmark::DoNotOptimize(frontend::View(m));
}
BENCHMARK(BM_View);

// A message that changes nothing shown (the timer's tick): the screen is not built again.
void BM_ScreenUnchanged(benchmark::State& state) {
  frontend::Model m = simModel(kStartMS);
  frontend::Screen screen;
  screen.Of(m.shown);
  for (auto _ : state) {
    m = frontend::Update(std::move(m), frontend::tickMsg{}).first;
    benchmark::DoNotOptimize(term::View(screen.Of(m.shown)));  // the copy the loop gets
  }
}
BENCHMARK(BM_ScreenUnchanged);

// Frames written one after the other: a and b in turn.
void writeFrames(benchmark::State& state, const std::string& a, const std::string& b) {
  term::FrameWriter w;
  w.Frame(a, 60);
  size_t bytes = 0, rows = 0, frames = 0;
  bool flip = false;
  for (auto _ : state) {
    const std::string out = w.Frame(flip ? a : b, 60);
    bytes += out.size();
    for (size_t at = out.find("\x1b[2K"); at != std::string::npos;
         at = out.find("\x1b[2K", at + 1)) {
      rows++;
    }
    frames++;
    flip = !flip;
  }
  const auto per_frame = [&](size_t n) {
    return static_cast<double>(n) / static_cast<double>(frames);
  };
  state.counters["bytes/frame"] = per_frame(bytes);
  state.counters["rows/frame"] = per_frame(rows);
  state.counters["screen bytes"] = static_cast<double>(a.size());
}

void BM_FrameUnchanged(benchmark::State& state) {
  const std::string a = frontend::View(simModel(kStartMS)).Content;
  writeFrames(state, a, a);
}
BENCHMARK(BM_FrameUnchanged);

// One card's power one watt higher: its lines only.
void BM_FrameOneValueChanged(benchmark::State& state) {
  frontend::Model m = simModel(kStartMS);
  const std::string a = frontend::View(m).Content;
  m.shown.snap.GPUs[0].PowerMW += 1000;
  const std::string b = frontend::View(m).Content;
  writeFrames(state, a, b);
}
BENCHMARK(BM_FrameOneValueChanged);

// The fleet two seconds later: what a refresh at the default rate writes.
void BM_FrameNextRefresh(benchmark::State& state) {
  const std::string a = frontend::View(simModel(kStartMS)).Content;
  const std::string b = frontend::View(simModel(kStartMS + 2000)).Content;
  writeFrames(state, a, b);
}
BENCHMARK(BM_FrameNextRefresh);

// The fleet view of 16 cards after one more sample of the same readings: only the sparklines
// move, so only the card lines of the fleet panel (8 rows) are written.
void BM_FrameSparklineAdvance(benchmark::State& state) {
  frontend::Model m = simModel(kStartMS, 16);
  m.shown.view = frontend::ViewMode::Fleet;
  const std::string a = frontend::View(m).Content;
  snapshot::Snapshot again = m.shown.snap;
  again.CollectedAt += std::chrono::seconds(2);
  m = frontend::Update(std::move(m), frontend::snapMsg{again}).first;
  writeFrames(state, a, frontend::View(m).Content);
}
BENCHMARK(BM_FrameSparklineAdvance);

}  // namespace

BENCHMARK_MAIN();
