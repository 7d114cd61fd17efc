#include "sim/sim_collector.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/text.h"
#include "sim/sim.h"

namespace voltrim::sim {

std::pair<snapshot::Snapshot, base::Error> SimCollector::Collect(const base::Context&) {
  std::lock_guard lock(mu_);
  const int64_t now = nowMS_();
  snapshot::Snapshot s = simAt(now, cards_, true);
  describe(s, now);
  ledger_.Account(accounted_, s);
  return {std::move(s), base::Error()};
}

// The counters grow by what the cards drew since the last collection. As the native
// collector's scan, a client that ended since then, or that is first seen busy, took work
// nobody measured.
void SimCollector::describe(const snapshot::Snapshot& s, int64_t nowMS) {
  counters_.resize(static_cast<size_t>(cards_), 0);
  for (int card = 0; started_ && card < cards_; card++) {
    counters_[static_cast<size_t>(card)] += simEnergyUJ(lastMS_, nowMS, card, cards_, true);
  }
  std::vector<ClientID> now;
  for (const snapshot::Process& p : s.Processes) now.emplace_back(p.GPUIndex, p.PID);
  std::sort(now.begin(), now.end());
  std::vector<bool> unmeasured(static_cast<size_t>(cards_), false);
  for (const ClientID& gone : clients_) {
    if (!std::binary_search(now.begin(), now.end(), gone)) {
      unmeasured[static_cast<size_t>(gone.first)] = true;
    }
  }
  accounted_.Clear();
  for (uint32_t i = 0; i < s.Processes.size(); i++) {
    const snapshot::Process& p = s.Processes[i];
    energy::ProcessBusy& b = accounted_.Busy.emplace_back();
    b.Card = p.GPUIndex;
    b.Process = i;
    for (size_t j = 0; j < std::size(snapshot::kEngines); j++) {
      b.Busy[j] = p.*snapshot::kEngines[j].Proc / 100;
    }
    const bool first =
        !std::binary_search(clients_.begin(), clients_.end(), ClientID{p.GPUIndex, p.PID});
    if (first && energy::busyWeight(b.Busy) > 0) unmeasured[static_cast<size_t>(p.GPUIndex)] = true;
  }
  for (int card = 0; card < cards_; card++) {
    const auto c = static_cast<size_t>(card);
    accounted_.Cards.push_back({card, false, true, counters_[c], nowMS * 1'000'000, unmeasured[c]});
  }
  clients_ = std::move(now);
  started_ = true;
  lastMS_ = nowMS;
}

std::pair<int, base::Error> simCards(const base::GetenvFunc& getenv) {
  const std::string raw = getenv(kSimCardsVar);
  const std::string_view v = base::TrimSpace(raw);
  if (v.empty()) return {kSimDefaultCards, base::Error()};
  int64_t n;
  if (!base::ParseInt64(v, &n) || n < kSimMinCards || n > kSimMaxCards) {
    return {0, base::Error::New(std::string(kSimCardsVar) + "=" + base::Quote(raw) +
                                " is not valid (use a whole number from 1 to 16)")};
  }
  return {static_cast<int>(n), base::Error()};
}

}  // namespace voltrim::sim
