// Each card's recent past from one range query: the points the dashboard's charts draw.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "remote/answer.h"
#include "remote/fleet.h"

namespace voltrim::remote {

// The most points a card's history is asked for.
inline constexpr int kMaxHistoryPoints = 1000;

// Puts the series of a HistoryQuery answer together into one list of points per card.
class HistoryBuilder {
 public:
  // Points at fromMS, fromMS + stepMS, ... for steps steps.
  HistoryBuilder(int64_t fromMS, int64_t stepMS, int steps);

  base::Error Add(const Series& s);
  FleetHistory Finish();

 private:
  struct Draft {
    std::vector<HistoryPoint> points;  // one per step
    std::vector<bool> has;             // the step has a reading
  };
  Draft& draft(const Series& s, int64_t index);

  int64_t from_;
  int64_t step_;
  int steps_;
  std::map<std::pair<std::string, int64_t>, Draft, std::less<>> cards_;
  size_t bad_ = 0;
};

}  // namespace voltrim::remote
