// The simulated fleet behind the Collector interface: every collection is the fleet at the
// current wall-clock time, with its jobs, and its energy split as the native collector splits
// a card's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/error.h"
#include "collect/collector.h"
#include "energy/ledger.h"

namespace voltrim::sim {

inline constexpr const char* kSimCardsVar = "VOLTRIM_PROBE_SIM_CARDS";

class SimCollector : public collect::Collector {
 public:
  // idleMW: every card's idle power set by hand (VOLTRIM_IDLE_WATTS); -1 learns it.
  explicit SimCollector(int cards, base::ClockFunc nowMS = base::WallNowMS, int64_t idleMW = -1)
      : cards_(cards), nowMS_(std::move(nowMS)), ledger_(idleMW) {}

  // Instant: the context is not consulted. Calls from several threads run one after another.
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override;
  // The fleet stands in for the native collector, as its records say.
  std::string Kind() const override { return "native"; }
  int Cards() const { return cards_; }

 private:
  // A client of the previous collection: the card it used and its PID.
  using ClientID = std::pair<int64_t, int64_t>;
  void describe(const snapshot::Snapshot& s, int64_t nowMS);

  const int cards_;
  const base::ClockFunc nowMS_;
  std::mutex mu_;
  energy::Ledger ledger_;
  energy::Collection accounted_;
  bool started_ = false;
  int64_t lastMS_ = 0;
  std::vector<uint64_t> counters_;  // each card's energy counter, from the first collection
  std::vector<ClientID> clients_;   // sorted
};

// The number of simulated cards from VOLTRIM_PROBE_SIM_CARDS: 2 when unset, else 1 to 16.
std::pair<int, base::Error> simCards(const base::GetenvFunc& getenv);

}  // namespace voltrim::sim
