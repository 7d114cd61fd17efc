// A collector that runs the voltrim-probe executable once per collection and reads its plain
// v2 record back. It never fails: every problem lands in the snapshot's Errs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "collect/collector.h"
#include "probe/probe.h"

namespace voltrim::collect {

// What one run of the probe gave: its standard output, its exit code (-1 when a signal ended
// it) and an error when it could not be started or read.
struct RunResult {
  std::string Out;
  int Code = 0;
  base::Error Err;
};

using runFunc = std::function<RunResult(const base::Context& ctx, const std::string& path,
                                        const std::vector<std::string>& args)>;

// What Errs gains when the caller cancels a collection while the probe runs.
inline constexpr const char* kCancelled = "probe cancelled";
// The run's error when the probe writes more than any record holds (Errs gains it after
// "probe: "); the probe is killed and its output dropped.
inline constexpr const char* kOutputTooLarge = "output too large (over 16 MiB)";

// The arguments the probe is always given.
const std::vector<std::string>& probeArgs();

// Runs path with args, standard input from the null device, standard output captured (up to
// the largest record) and standard error dropped. The child leads a process group of its own,
// which is killed when the child ends, when ctx ends first or when the output grows too large:
// nothing it started outlives the call, and the call returns by then even when a process that
// left the group still holds the output open. Nothing is started when ctx has already ended.
RunResult execProbe(const base::Context& ctx, const std::string& path,
                    const std::vector<std::string>& args);

// What a collection asks of the system, each defaulting to the real thing, so that tests
// exercise the collector without a real probe and with a settable clock.
struct ProbeEffects {
  probe::Resolver Resolver = probe::NewResolver();  // consulted again on every Collect
  runFunc run = execProbe;
  base::WallClockFunc wallNow = std::chrono::system_clock::now;  // when a collection began
};

class ProbeCollector : public Collector {
 public:
  explicit ProbeCollector(ProbeEffects effects = {});

  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override;
  std::string Kind() const override { return "probe"; }

  std::chrono::nanoseconds Timeout{2'000'000'000};

 private:
  const ProbeEffects effects_;
  std::mutex mu_;  // one probe run at a time
};

std::unique_ptr<ProbeCollector> NewProbe(ProbeEffects effects = {});

// The text up to its first newline, without surrounding white space.
std::string firstLine(std::string_view text);

}  // namespace voltrim::collect
