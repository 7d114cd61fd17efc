// CPU time and heap allocations per record of each format on a 4-card, 50-process snapshot,
// and the memory of a long stream: max RSS before and after 100,000 records through Run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <utility>

#include "alloc_counter.h"
#include "base/writer.h"
#include "emit/emit.h"
#include "fixtures/records.h"

namespace {

using namespace voltrim;

// Discards the text but counts it, so the writers' work cannot be optimised away.
class CountingWriter : public base::Writer {
 public:
  void Write(std::string_view text) override { bytes_ += text.size(); }
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// Four full cards, every other one throttled, and 50 processes.
snapshot::Snapshot busySnapshot() {
  snapshot::Snapshot s;
  s.IntervalMS = 1000;
  for (int i = 0; i < 4; i++) {
    snapshot::GPU g = fixtures::fullCard(i);
    if (i % 2 == 1) {
      g.Status = g.Throttle = "limited";
      g.Reasons = {"PL1", "THERM"};
    }
    s.GPUs.push_back(g);
  }
  s.Processes = fixtures::manyProcesses(50, 4);
  s.DeniedPIDs = 2;
  return s;
}

void BM_Record(benchmark::State& state, const char* format) {
  const auto snap = busySnapshot();
  CountingWriter w;
  emit::Record(w, format, 1, 1750000000000, snap);  // warm
  const uint64_t before = bench::HeapAllocations();
  emit::Record(w, format, 1, 1750000000000, snap);
  state.counters["allocs_per_record"] = static_cast<double>(bench::HeapAllocations() - before);
  for (auto _ : state) emit::Record(w, format, 1, 1750000000000, snap);
  state.counters["bytes_per_record"] =
      static_cast<double>(w.bytes()) / static_cast<double>(state.iterations() + 2);
}
BENCHMARK_CAPTURE(BM_Record, v1, "v1");
BENCHMARK_CAPTURE(BM_Record, v2, "v2");
BENCHMARK_CAPTURE(BM_Record, prom, "prom");
BENCHMARK_CAPTURE(BM_Record, json, "json");

long maxRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// A long stream must not grow: the high-water mark after 100,000 records (a fresh snapshot
// each, as a collector returns) should equal the one after the first 1,000.
void BM_StreamMemory(benchmark::State& state, const char* format) {
  const auto snap = busySnapshot();
  for (auto _ : state) {
    auto collect = [&](const base::Context&) {
      return std::pair<snapshot::Snapshot, base::Error>(snap, {});
    };
    cli::EmitOptions opts;
    opts.Format = format;
    opts.Stream = true;
    opts.Interval = std::chrono::nanoseconds(1);
    CountingWriter w;
    opts.Count = 1000;
    emit::Run(base::Context::Background(), w, collect, opts);
    long before = maxRSSKiB();
    opts.Count = 100000;
    emit::Run(base::Context::Background(), w, collect, opts);
    long after = maxRSSKiB();
    state.counters["maxrss_kib_after_1k"] = static_cast<double>(before);
    state.counters["maxrss_kib_after_100k"] = static_cast<double>(after);
    state.counters["records"] = 101000;
    state.counters["mib_written"] = static_cast<double>(w.bytes()) / (1024.0 * 1024.0);
  }
}
BENCHMARK_CAPTURE(BM_StreamMemory, v2, "v2")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMemory, prom, "prom")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamMemory, json, "json")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
