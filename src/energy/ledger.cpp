#include "energy/ledger.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "snapshot/owner.h"

namespace voltrim::energy {

static_assert(std::size(snapshot::kEngines) == kEngineClasses, "one busy share per engine class");

namespace {

// Intervals shorter than this say little about a power (the counter's own steps show).
constexpr int64_t kMinIdleSpanNS = 50'000'000;

// Whether the counter's growth over the span is beyond any card: a jump, not energy.
bool jumped(uint64_t grewUJ, int64_t spanNS) { return grewUJ > energyOf(kMaxCardMW, spanNS); }

int64_t averageMW(uint64_t uj, int64_t spanNS) {
  // µJ / ns = 1e6 mW.
  const unsigned __int128 mw =
      static_cast<unsigned __int128>(uj) * 1'000'000 / static_cast<unsigned __int128>(spanNS);
  return mw > INT64_MAX ? INT64_MAX : static_cast<int64_t>(mw);
}

// The kMaxEnergyTotals largest totals, most first; ties in the names' order.
std::vector<snapshot::EnergyTotal> mostFirst(const std::map<std::string, uint64_t>& totals) {
  using Entry = std::map<std::string, uint64_t>::const_pointer;
  std::vector<Entry> entries;
  entries.reserve(totals.size());
  for (const auto& kv : totals) entries.push_back(&kv);
  const auto before = [](Entry a, Entry b) {
    return a->second != b->second ? a->second > b->second : a->first < b->first;
  };
  const auto head =
      entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), kMaxEnergyTotals));
  std::partial_sort(entries.begin(), head, entries.end(), before);
  std::vector<snapshot::EnergyTotal> out;
  out.reserve(static_cast<size_t>(head - entries.begin()));
  for (auto it = entries.begin(); it != head; ++it) out.push_back({(*it)->first, (*it)->second});
  return out;
}

}  // namespace

uint64_t busyWeight(const std::array<double, kEngineClasses>& busy) {
  double sum = 0;
  for (double b : busy) {
    if (b > 0) sum += std::min(b, 1000.0);  // not a number counts as 0; no share runs away
  }
  return static_cast<uint64_t>(std::llround(sum * 1e6));
}

size_t Ledger::ProcessKeyHash::operator()(const ProcessKey& k) const noexcept {
  uint64_t h = static_cast<uint64_t>(k.pid) * 0x9e3779b97f4a7c15;
  h ^= k.startTicks + 0x7f4a7c159e3779b9 + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(k.card) * 0xc2b2ae3d27d4eb4f;
  return static_cast<size_t>(h);
}

void Ledger::Account(const Collection& c, snapshot::Snapshot& snap) {
  collections_++;
  for (const CardReading& r : c.Cards) accountCard(r, c, snap);
  forgetEnded(c, snap);
  write(snap);
}

void Ledger::accountCard(const CardReading& r, const Collection& c,
                         const snapshot::Snapshot& snap) {
  CardAccount& a = cards_.try_emplace(r.Index, idleMW_).first->second;
  if (r.Asleep) return;  // its previous reading stands, and the next interval covers the sleep
  if (!r.CounterRead) {
    a.havePrev = false;
    return;
  }
  a.split.Known = true;
  a.split.IdleMW = a.idle.IdleMW();
  const bool had = a.havePrev;
  const uint64_t prevUJ = a.prevUJ;
  const int64_t prevNS = a.prevNS;
  a.havePrev = true;
  a.prevUJ = r.CounterUJ;
  a.prevNS = r.InstantNS;
  if (!had || r.InstantNS <= prevNS) return;
  const int64_t span = r.InstantNS - prevNS;
  if (r.CounterUJ < prevUJ || jumped(r.CounterUJ - prevUJ, span)) {
    a.split.Resets++;
    return;
  }

  weights_.clear();
  members_.clear();
  for (const ProcessBusy& b : c.Busy) {
    if (b.Card != r.Index) continue;
    weights_.push_back(busyWeight(b.Busy));
    members_.push_back(&b);
  }
  const Interval in{r.CounterUJ - prevUJ, span, -1, r.Unmeasured || c.Denied};
  const bool noneBusy =
      std::all_of(weights_.begin(), weights_.end(), [](uint64_t w) { return w == 0; });
  if (!in.Unmeasured && noneBusy && span >= kMinIdleSpanNS) {
    a.idle.Observe(averageMW(in.EnergyUJ, span));
  }
  Interval learned = in;
  learned.IdleMW = a.idle.IdleMW();
  splitInterval(learned, weights_, split_);

  a.split.IdleMW = learned.IdleMW;
  a.split.TotalUJ += in.EnergyUJ;
  a.split.IdleUJ += split_.IdleUJ;
  a.split.UnattributedUJ += split_.UnattributedUJ;
  for (size_t i = 0; i < members_.size(); i++) {
    a.split.ProcessesUJ += split_.ProcessUJ[i];
    give(*members_[i], split_.ProcessUJ[i], snap);
  }
}

void Ledger::give(const ProcessBusy& b, uint64_t uj, const snapshot::Snapshot& snap) {
  if (b.Process >= snap.Processes.size()) return;
  const snapshot::Process& p = snap.Processes[b.Process];
  ProcessAccount& acc = processes_[ProcessKey{b.Card, p.PID, p.StartTicks}];
  acc.uj += uj;
  acc.seen = collections_;
  if (uj == 0) return;
  byOwner_[snapshot::OwnerText(p)] += uj;
  byUser_[p.User] += uj;
}

// A process's account lasts while it is listed; one that ended (or no longer holds anything
// on its card) is dropped, its energy staying in its card's, owner's and user's totals. The
// processes of cards that were not read this time are kept.
void Ledger::forgetEnded(const Collection& c, const snapshot::Snapshot& snap) {
  for (const snapshot::Process& p : snap.Processes) {
    const auto it = processes_.find(ProcessKey{p.GPUIndex, p.PID, p.StartTicks});
    if (it != processes_.end()) it->second.seen = collections_;
  }
  std::erase_if(processes_, [&](const auto& kv) {
    if (kv.second.seen == collections_) return false;
    return std::any_of(c.Cards.begin(), c.Cards.end(),
                       [&](const CardReading& r) { return r.Index == kv.first.card && !r.Asleep; });
  });
}

void Ledger::write(snapshot::Snapshot& snap) const {
  for (snapshot::GPU& g : snap.GPUs) {
    const auto it = cards_.find(g.Index);
    g.Energy = it == cards_.end() ? snapshot::EnergySplit{} : it->second.split;
  }
  for (snapshot::Process& p : snap.Processes) {
    const auto card = cards_.find(p.GPUIndex);
    if (card == cards_.end() || !card->second.split.Known) {
      p.EnergyUJ = -1;
      continue;
    }
    const auto it = processes_.find(ProcessKey{p.GPUIndex, p.PID, p.StartTicks});
    p.EnergyUJ = it == processes_.end() ? 0 : static_cast<int64_t>(it->second.uj);
  }
  snap.EnergyByOwner = mostFirst(byOwner_);
  snap.EnergyByUser = mostFirst(byUser_);
}

}  // namespace voltrim::energy
