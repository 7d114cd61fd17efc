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

snapshot::Snapshot busySnapshot() {
  snapshot::Snapshot s;
  s.IntervalMS = 1000;
  for (int i = 0; i < 4; i++) {
    snapshot::GPU g;
    g.Index = i;
    g.Name = "Intel Arc Pro B70";
    g.PCI = "0000:0" + std::to_string(3 + i) + ":00.0";
    g.Link = "Gen5 x16";
    g.Status = i % 2 ? "limited" : "clear";
    g.Reasons = {"PL1", "THERM"};
    g.UtilPct = 37.5 + i;
    g.PowerMW = 118000 + i;
    g.PkgPowerMW = 96000;
    g.CapMW = 230000;
    g.PeakMW = 141000;
    g.EnergyMWh = 532700;
    g.FanRPM = 1420;
    g.Raw = {{"fan_rpm", "1420"}};
    g.VRAMUsedBytes = 3650722202ULL;
    g.VRAMTotalBytes = 34359738368ULL;
    g.VRAMPct = 10.6;
    g.ClkGTMHz = 2400;
    g.ClkGTReqMHz = 2400;
    g.TempCoreMC = 61000;
    g.TempVRAMMC = 58000;
    g.TempMemctlMC = 55000;
    g.TempPCIEMC = 49000;
    g.TempMaxMC = 61000;
    g.GDDRMinMC = 54000;
    g.GDDRAvgMC = 57000;
    g.GDDRMaxMC = 62000;
    g.GDDRHotCh = 5;
    g.GDDRChannels = {54000, 55000, 56000, 57000, 58000, 62000, 57000, 56000};
    g.Engine3DPct = 35;
    g.EngineCMPPct = 2;
    s.GPUs.push_back(g);
  }
  for (int i = 0; i < 50; i++) {
    snapshot::Process p;
    p.PID = 1000 + i;
    p.GPUIndex = i % 4;
    p.VRAMBytes = 536870912ULL + static_cast<uint64_t>(i);
    p.Engine3DPct = i * 0.7;
    p.Name = "worker-" + std::to_string(i);
    s.Processes.push_back(p);
  }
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
