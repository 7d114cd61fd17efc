#include "sim/sim_collector.h"

#include <gtest/gtest.h>

#include "sim/sim.h"

namespace voltrim::sim {
namespace {

TEST(SimCollector, FollowsItsClock) {
  int64_t now = 1'750'000'000'000;
  SimCollector c(3, [&now] { return now; });
  EXPECT_EQ(c.Kind(), "native");
  for (int step = 0; step < 3; step++, now += 2000) {
    auto [snap, err] = c.Collect(base::Context::Background());
    EXPECT_FALSE(err);
    EXPECT_EQ(snap, simAt(now, 3));
    EXPECT_EQ(snap.Source, "sim");
  }
}

}  // namespace
}  // namespace voltrim::sim
