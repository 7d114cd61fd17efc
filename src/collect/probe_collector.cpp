#include "collect/probe_collector.h"

#include <utility>

#include "base/path.h"
#include "base/text.h"
#include "snapshot/parse.h"

namespace voltrim::collect {

const std::vector<std::string>& probeArgs() {
  static const std::vector<std::string> args = {"--plain", "--format", "v2"};
  return args;
}

std::string firstLine(std::string_view text) {
  return std::string(base::TrimSpace(text.substr(0, text.find('\n'))));
}

ProbeCollector::ProbeCollector(ProbeEffects effects) : effects_(std::move(effects)) {}

std::unique_ptr<ProbeCollector> NewProbe(ProbeEffects effects) {
  return std::make_unique<ProbeCollector>(std::move(effects));
}

namespace {

// v2 has no na for VRAM: its writer puts 0 in both figures when the driver did not answer.
// No card has 0 bytes of VRAM, so a total of 0 is that missing reading, shown as the native
// collector shows it.
void markMissingVRAM(snapshot::Snapshot& snap) {
  for (auto& g : snap.GPUs) {
    if (g.VRAMTotalBytes == 0) g.VRAMKnown = false;
  }
}

}  // namespace

std::pair<snapshot::Snapshot, base::Error> ProbeCollector::Collect(const base::Context& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto t0 = effects_.wallNow();

  auto [path, resolve_err] = effects_.Resolver.Resolve();
  if (resolve_err) {
    snapshot::Snapshot snap;
    snap.CollectorKind = Kind();
    snap.Errs.push_back(resolve_err.Message());
    snap.CollectedAt = t0;
    return {snap, base::Error()};
  }

  auto [ctx2, cancel] = base::Context::WithTimeout(ctx, Timeout);
  const RunResult res = effects_.run(ctx2, path, probeArgs());
  // A partial record still yields what it holds, so parse whatever came back.
  snapshot::Snapshot snap = snapshot::Parse(res.Out);
  markMissingVRAM(snap);
  snap.CollectorKind = Kind();
  snap.CollectedAt = t0;
  snap.Source = base::BaseName(path);
  if (ctx2.DeadlineExceeded()) {
    snap.Errs.emplace_back("probe timeout");
  } else if (ctx2.Done()) {
    // Cancelled by the caller (the dashboard quitting): the child was killed, and its -1 is
    // no exit status of its own.
    snap.Errs.emplace_back(kCancelled);
  } else if (res.Err) {
    snap.Errs.push_back("probe: " + firstLine(res.Err.Message()));
  } else if (res.Code != 0) {
    snap.Errs.push_back("probe exited " + std::to_string(res.Code));
  }
  cancel();
  return {snap, base::Error()};
}

}  // namespace voltrim::collect
