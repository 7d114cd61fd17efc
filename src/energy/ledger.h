// The energy account of a collector: each collection's energy of each card, split between its
// idle power, the processes that kept its engines busy and what cannot be given to any of them,
// kept per card and per process since the collector started, and per owner and per user of the
// processes over the session. Pure arithmetic over what a collection has read already.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "energy/idle.h"
#include "energy/split.h"
#include "snapshot/snapshot.h"

namespace voltrim::energy {

// The five engine classes, in the order of snapshot::kEngines.
inline constexpr size_t kEngineClasses = 5;

// The most a card can draw: an energy counter that grew faster than this jumped.
inline constexpr int64_t kMaxCardMW = 5'000'000;
// The totals per owner and per user a snapshot carries, the largest: a host that ran thousands
// of containers keeps them all in the ledger, but shows no more.
inline constexpr size_t kMaxEnergyTotals = 100;

// One card at one collection.
struct CardReading {
  int64_t Index = 0;
  bool Asleep = false;       // left alone this time: the next reading covers the gap
  bool CounterRead = false;  // its energy counter was read
  uint64_t CounterUJ = 0;    // what the counter read
  int64_t InstantNS = 0;     // when
  // Some of the card's work since the previous collection cannot be measured: a client that
  // ended meanwhile, a client seen for the first time with work already counted, counters that
  // could not be read.
  bool Unmeasured = false;
};

// One process's busy time on one card over the interval: for each engine class, the share of
// the class's capacity it kept busy (1 for all of the class's engines the whole interval).
struct ProcessBusy {
  int64_t Card = 0;
  uint32_t Process = 0;  // its record among the snapshot's processes
  std::array<double, kEngineClasses> Busy{};
};

// What one collection tells the ledger; reused from collection to collection.
struct Collection {
  std::vector<CardReading> Cards;
  std::vector<ProcessBusy> Busy;
  bool Denied = false;  // some processes refused their descriptors: any card's work may be theirs

  void Clear() {
    Cards.clear();
    Busy.clear();
    Denied = false;
  }
};

// A process's weight in the split of its card's active energy: its busy time, each engine
// class weighted by its share of the card's busy time and taken relative to the class's
// capacity, in millionths. (Weighting each class by its share of the busy time and splitting
// it by busy time within the class gives each process its busy time summed over the classes,
// over the card's: the sum is the weight.)
uint64_t busyWeight(const std::array<double, kEngineClasses>& busy);

class Ledger {
 public:
  // idleMW ≥ 0: every card's idle power, set by hand (VOLTRIM_IDLE_WATTS); -1 learns it.
  explicit Ledger(int64_t idleMW = -1) : idleMW_(idleMW) {}

  // Accounts each card's interval since its previous reading, then writes the account into
  // snap: each card's Energy, each process's EnergyUJ, the largest totals per owner and per
  // user (kMaxEnergyTotals of each).
  // A counter that went back or jumped is a reset: that interval is left out and counted.
  // snap's processes are those the busy records point at.
  void Account(const Collection& c, snapshot::Snapshot& snap);

 private:
  struct CardAccount {
    explicit CardAccount(int64_t idleMW) : idle(idleMW) {}
    bool havePrev = false;
    uint64_t prevUJ = 0;
    int64_t prevNS = 0;
    snapshot::EnergySplit split;
    IdleLearner idle;
  };
  // A process on a card: the same PID with another start time is another process.
  struct ProcessKey {
    int64_t card = 0;
    int64_t pid = 0;
    uint64_t startTicks = 0;
    bool operator==(const ProcessKey&) const = default;
  };
  struct ProcessKeyHash {
    size_t operator()(const ProcessKey& k) const noexcept;
  };
  struct ProcessAccount {
    uint64_t uj = 0;
    uint64_t seen = 0;  // the last collection that listed it
  };

  void accountCard(const CardReading& r, const Collection& c, const snapshot::Snapshot& snap);
  void give(const ProcessBusy& b, uint64_t uj, const snapshot::Snapshot& snap);
  void forgetEnded(const Collection& c, const snapshot::Snapshot& snap);
  void write(snapshot::Snapshot& snap) const;

  const int64_t idleMW_;
  uint64_t collections_ = 0;
  std::map<int64_t, CardAccount> cards_;
  std::unordered_map<ProcessKey, ProcessAccount, ProcessKeyHash> processes_;
  std::map<std::string, uint64_t> byOwner_, byUser_;
  // Reused by every interval.
  std::vector<uint64_t> weights_;
  std::vector<const ProcessBusy*> members_;
  IntervalSplit split_;
};

}  // namespace voltrim::energy
