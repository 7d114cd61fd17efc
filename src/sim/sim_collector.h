// The simulated fleet behind the Collector interface: every collection is the fleet at the
// current wall-clock time.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/env.h"
#include "base/error.h"
#include "collect/collector.h"

namespace voltrim::sim {

inline constexpr const char* kSimCardsVar = "VOLTRIM_PROBE_SIM_CARDS";

class SimCollector : public collect::Collector {
 public:
  explicit SimCollector(int cards, base::ClockFunc nowMS = base::WallNowMS)
      : cards_(cards), nowMS_(std::move(nowMS)) {}

  // Instant and pure: the context is not consulted.
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override;
  // The fleet stands in for the native collector, as its records say.
  std::string Kind() const override { return "native"; }
  int Cards() const { return cards_; }

 private:
  const int cards_;
  const base::ClockFunc nowMS_;
};

// The number of simulated cards from VOLTRIM_PROBE_SIM_CARDS: 2 when unset, else 1 to 16.
std::pair<int, base::Error> simCards(const base::GetenvFunc& getenv);

}  // namespace voltrim::sim
