#include "energy/split.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "energy/idle.h"

namespace voltrim::energy {
namespace {

uint64_t sum(const std::vector<uint64_t>& v) { return std::accumulate(v.begin(), v.end(), 0ull); }

TEST(Apportion, SharesAddUpToTheTotalAndFollowTheWeights) {
  struct Case {
    uint64_t total;
    std::vector<uint64_t> weights, shares;
  };
  const Case cases[] = {
      {100, {1, 1}, {50, 50}},
      {100, {2, 1}, {67, 33}},  // 66.67 and 33.33: the unit left goes to the first
      {10, {1, 1, 1}, {4, 3, 3}},
      {10, {0, 1, 1, 1}, {0, 4, 3, 3}},  // no unit to a process without a weight
      {7, {0, 0}, {0, 0}},
      {0, {5, 3}, {0, 0}},
      {UINT64_MAX, {UINT64_MAX, UINT64_MAX}, {UINT64_MAX / 2 + 1, UINT64_MAX / 2}},
      {5, {}, {}},
  };
  std::vector<uint64_t> shares{9, 9, 9, 9, 9};  // storage of an earlier call
  for (const Case& c : cases) {
    apportion(c.total, c.weights, shares);
    EXPECT_EQ(shares, c.shares) << c.total;
  }
}

TEST(Apportion, ManyUnevenWeightsStillAddUp) {
  std::vector<uint64_t> weights, shares;
  for (uint64_t w = 1; w < 200; w += 7) weights.push_back(w * 999'983);
  for (uint64_t total : {1ull, 997ull, 123'456'789ull, 1ull << 62}) {
    apportion(total, weights, shares);
    EXPECT_EQ(sum(shares), total);
  }
}

TEST(EnergyOf, MilliwattsOverNanoseconds) {
  EXPECT_EQ(energyOf(20'000, 1'000'000'000), 20'000'000u);  // 20 W for 1 s: 20 J
  EXPECT_EQ(energyOf(1, 999'999), 0u);                      // rounded down
  EXPECT_EQ(energyOf(0, 1'000'000'000), 0u);
  EXPECT_EQ(energyOf(-5, 1'000'000'000), 0u);
  EXPECT_EQ(energyOf(INT64_MAX, INT64_MAX), UINT64_MAX);
}

// 120 J over one second with 20 W of idle: 20 J idle and 100 J active, unless the active share
// cannot be given.
TEST(SplitInterval, IdleActiveUnattributed) {
  struct Case {
    const char* what;
    Interval in;
    std::vector<uint64_t> weights;
    uint64_t idle, unattributed;
    std::vector<uint64_t> processes;
  };
  constexpr uint64_t kJ = 1'000'000;
  constexpr int64_t kS = 1'000'000'000;
  const Case cases[] = {
      {"split by busy time", {120 * kJ, kS, 20'000, false}, {3, 1}, 20 * kJ, 0, {75 * kJ, 25 * kJ}},
      {"idle not learned", {120 * kJ, kS, -1, false}, {3, 1}, 0, 120 * kJ, {0, 0}},
      {"unmeasured work", {120 * kJ, kS, 20'000, true}, {3, 1}, 20 * kJ, 100 * kJ, {0, 0}},
      {"nobody busy", {120 * kJ, kS, 20'000, false}, {0, 0}, 20 * kJ, 100 * kJ, {0, 0}},
      {"below idle", {15 * kJ, kS, 20'000, false}, {3, 1}, 15 * kJ, 0, {0, 0}},
      {"no process", {120 * kJ, kS, 20'000, false}, {}, 20 * kJ, 100 * kJ, {}},
  };
  IntervalSplit out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    splitInterval(c.in, c.weights, out);
    EXPECT_EQ(out.IdleUJ, c.idle);
    EXPECT_EQ(out.UnattributedUJ, c.unattributed);
    EXPECT_EQ(out.ProcessUJ, c.processes);
    EXPECT_EQ(out.IdleUJ + out.UnattributedUJ + sum(out.ProcessUJ), c.in.EnergyUJ);
  }
}

TEST(IdleLearner, LowPercentileOfTheRecentIdleIntervals) {
  IdleLearner idle;
  for (int64_t mw : {30'000, 28'000, 29'000, 27'000}) idle.Observe(mw);
  EXPECT_EQ(idle.IdleMW(), -1) << "four intervals are not enough";
  idle.Observe(26'000);
  EXPECT_EQ(idle.IdleMW(), 26'000);
  // A window full of 40 W: the older, lower intervals are forgotten.
  for (size_t i = 0; i < kIdleWindow; i++) idle.Observe(40'000);
  EXPECT_EQ(idle.IdleMW(), 40'000);
  // An interval the card spent partly busy does not move a low percentile.
  idle.Observe(150'000);
  EXPECT_EQ(idle.IdleMW(), 40'000);
}

TEST(IdleLearner, SetByHandStays) {
  IdleLearner idle(25'000);
  EXPECT_EQ(idle.IdleMW(), 25'000);
  for (int i = 0; i < 10; i++) idle.Observe(90'000);
  EXPECT_EQ(idle.IdleMW(), 25'000);
  EXPECT_EQ(IdleLearner(0).IdleMW(), 0);
}

TEST(ParseIdleWatts, WattsOrAnError) {
  EXPECT_EQ(ParseIdleWatts("").first, -1);
  EXPECT_EQ(ParseIdleWatts("  ").first, -1);
  EXPECT_EQ(ParseIdleWatts("25").first, 25'000);
  EXPECT_EQ(ParseIdleWatts(" 31.5 ").first, 31'500);
  EXPECT_EQ(ParseIdleWatts("0").first, 0);
  EXPECT_EQ(ParseIdleWatts("1000").first, 1'000'000);
  for (const char* bad : {"-1", "1000.5", "25W", "nan", "inf", "abc", "0x10"}) {
    auto [mw, err] = ParseIdleWatts(bad);
    EXPECT_TRUE(err) << bad;
    EXPECT_EQ(mw, -1) << bad;
  }
  EXPECT_EQ(ParseIdleWatts("25W").second.Message(),
            "VOLTRIM_IDLE_WATTS=\"25W\" is not valid (use watts from 0 to 1000, such as 25 or "
            "31.5)");
}

}  // namespace
}  // namespace voltrim::energy
