// Where the probe's data comes from: VOLTRIM_PROBE_SOURCE names the native collector (the
// default), the simulated fleet ("sim") or a replayed capture ("replay:PATH").
#pragma once

#include <string>
#include <utility>

#include "base/clock.h"
#include "base/error.h"
#include "cli/emit.h"
#include "emit/emit.h"

namespace voltrim::oracle {

inline constexpr const char* kSourceVar = "VOLTRIM_PROBE_SOURCE";
inline constexpr const char* kSimCardsVar = "VOLTRIM_PROBE_SIM_CARDS";

struct Source {
  std::string Name;           // "native", "sim" or "replay"
  emit::CollectFunc Collect;  // one snapshot of the source at the current time
};

// Chooses and prepares the source (a capture is read here). nowMS is the clock the simulated
// and replayed sources follow.
std::pair<Source, base::Error> OpenSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS);

// The number of simulated cards from VOLTRIM_PROBE_SIM_CARDS: 2 when unset, else 1 to 16.
std::pair<int, base::Error> simCards(const base::GetenvFunc& getenv);

}  // namespace voltrim::oracle
