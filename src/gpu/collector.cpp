#include "gpu/collector.h"

#include <sys/utsname.h>

#include <iterator>

#include "gpu/sample.h"

namespace voltrim::gpu {

namespace {

snapshot::Snapshot baseSnapshot(const Effects& effects) {
  snapshot::Snapshot s;
  s.CollectorKind = "native";
  s.Source = "native";
  s.HeaderToken = snapshot::kHeaderToken;
  s.Format = "v2";
  s.Version = "v2";
  s.Sample = 1;
  s.CollectedAt = effects.wallNow();
  struct utsname host;
  if (::uname(&host) == 0) s.Host = host.nodename;  // read each time: a host can be renamed
  return s;
}

void applyEngineTotals(const ScanResult& scan, std::vector<snapshot::GPU>& gpus) {
  for (snapshot::GPU& g : gpus) {
    if (g.Index < 0 || static_cast<size_t>(g.Index) >= scan.totals.size()) continue;
    const EngineLoads& t = scan.totals[static_cast<size_t>(g.Index)];
    for (size_t i = 0; i < std::size(snapshot::kEngines); i++) g.*snapshot::kEngines[i].Card = t[i];
  }
}

// What the ledger needs of a collection: each sampled card's energy reading and what of its
// work the scan could not measure, and each process's busy time.
void describe(const std::vector<card>& cards, size_t sampled, const ScanResult& scan,
              int64_t instantNS, energy::Collection& out) {
  out.Clear();
  for (size_t i = 0; i < sampled && i < cards.size(); i++) {
    const card& c = cards[i];
    const auto slot = static_cast<size_t>(c.idx);
    const bool unmeasured =
        !scan.haveTotals || slot >= scan.unmeasured.size() || scan.unmeasured[slot] != 0;
    // The sample has just kept its readings as the previous ones of the next.
    out.Cards.push_back(
        {c.idx, c.asleep, c.prevEnergyCardOK, c.prevEnergyCardUJ, instantNS, unmeasured});
  }
  out.Busy.assign(scan.busy.begin(), scan.busy.end());
  out.Denied = scan.denied > 0;
}

}  // namespace

Collector::Collector(Options o) : opt(std::move(o)), ledger(opt.IdleMW) {}

std::unique_ptr<Collector> New(Options opt) { return std::make_unique<Collector>(std::move(opt)); }

std::pair<snapshot::Snapshot, base::Error> Collector::Collect(const base::Context& ctx) {
  std::lock_guard lock(mu);
  if (!done) {
    cards = discover(opt);
    fans = std::make_unique<Fans>(cards);
    done = true;
  }
  snapshot::Snapshot s = baseSnapshot(opt.Effects);
  if (cards.empty()) {
    s.Errs.emplace_back(kNoCardMessage);
    return {std::move(s), base::Error()};
  }
  // Whether a card sleeps is settled before any of its files is touched, for the scan too.
  for (card& c : cards) c.asleep = opt.NoWake && suspended(c);
  fans->Start(cards);  // read meanwhile on the fans' own threads
  const int64_t instant = opt.Effects.nowNS();
  for (card& c : cards) {
    if (ctx.Done()) {
      s.Errs.emplace_back(kCancelledMessage);
      break;
    }
    s.GPUs.push_back(sample(c, instant, opt.Effects));
  }
  s.DeclaredN = static_cast<int64_t>(s.GPUs.size());
  scanProcesses(opt, cards, clients, scratch, scan, instant);
  s.Processes = scan.processes;  // a copy: the scan keeps its storage for the next one
  s.DeniedPIDs = scan.denied;
  s.NoneVisible = s.Processes.empty();
  applyEngineTotals(scan, s.GPUs);
  fans->Fill(s.GPUs);
  describe(cards, s.GPUs.size(), scan, instant, accounted);
  ledger.Account(accounted, s);
  return {std::move(s), base::Error()};
}

}  // namespace voltrim::gpu
