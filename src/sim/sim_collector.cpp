#include "sim/sim_collector.h"

#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "sim/sim.h"

namespace voltrim::sim {

std::pair<snapshot::Snapshot, base::Error> SimCollector::Collect(const base::Context&) {
  return {simAt(nowMS_(), cards_), base::Error()};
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
