#include "snapshot/format.h"

#include <gtest/gtest.h>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {
namespace {

TEST(Format, Watts) {
  struct {
    int64_t mw;
    const char* want;
  } cases[] = {{-5, "0W"},  {0, "0W"},    {1, "0W"},        {499, "0W"},
               {500, "1W"}, {1499, "1W"}, {150000, "150W"}, {INT64_MAX, "9223372036854776W"}};
  for (auto c : cases) EXPECT_EQ(Watts(c.mw), c.want) << c.mw;
}

TEST(Format, Celsius) {
  struct {
    int64_t mc;
    bool stale;
    const char* want;
  } cases[] = {{45499, false, "45°C"},
               {45500, false, "46°C"},
               {45500, true, "~46°C"},
               {-1500, false, "-2°C"},
               {-1499, false, "-1°C"},
               {499, false, "0°C"},
               {0, false, "0°C"},
               {INT64_MIN, false, "-9223372036854776°C"},
               {INT64_MAX, true, "~9223372036854776°C"}};
  for (auto c : cases) EXPECT_EQ(Celsius(c.mc, c.stale), c.want) << c.mc;
}

TEST(Format, HumanBytes) {
  struct {
    uint64_t b;
    const char* want;
  } cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.0K"},
      {1536, "1.5K"},
      {102400, "100K"},
      {1048575, "1024K"},  // unit fixed before rounding
      {1048576, "1.0M"},
      {25769803776ULL, "24.0G"},
      {34359738368ULL, "32.0G"},
      {1ULL << 50, "1.0P"},
      {1ULL << 60, "1.0E"},
      {UINT64_MAX, "16.0E"},
  };
  for (auto c : cases) EXPECT_EQ(HumanBytes(c.b), c.want) << c.b;
}

TEST(Format, PercentAndReasons) {
  EXPECT_EQ(Percent(-3), "0%");
  EXPECT_EQ(Percent(12.4), "12%");
  EXPECT_EQ(Percent(99.6), "100%");
  EXPECT_EQ(Percent(2.5), "2%");
  EXPECT_EQ(Percent(250), "250%");
  EXPECT_EQ(ReasonsText({}), "none");
  EXPECT_EQ(ReasonsText({"PL1", "THERM"}), "PL1,THERM");
}

TEST(Format, WattHours) {
  struct {
    uint64_t uj;
    const char* want;
  } cases[] = {
      {0, "0.00"},
      {36'000'000, "0.01"},      // 36 J
      {3'600'000'000, "1.00"},   // 1 Wh
      {35'978'400'000, "9.99"},  // 9.994 Wh: just below the step to one decimal
      {35'999'000'000, "10.0"},
      {444'600'000'000, "123.5"},    // 123.5 Wh
      {3'599'600'000'000, "999.9"},  // 999.89 Wh: just below the step to none
      {3'599'900'000'000, "1000"},
      {UINT64_MAX, "5124095576"},
  };
  for (auto c : cases) EXPECT_EQ(WattHoursNumber(c.uj), c.want) << c.uj;
  EXPECT_EQ(WattHours(444'600'000'000), "123.5Wh");
}

TEST(GPU, HasStaleFamily) {
  GPU g;
  EXPECT_FALSE(g.Has("fan_rpm"));
  g.Raw["fan_rpm"] = "na";
  EXPECT_FALSE(g.Has("fan_rpm"));
  g.Raw["fan_rpm"] = "";
  EXPECT_FALSE(g.Has("fan_rpm"));
  g.Raw["fan_rpm"] = "0";
  EXPECT_TRUE(g.Has("fan_rpm"));

  EXPECT_FALSE(g.Stale());
  g.TempPCIEStale = true;
  EXPECT_TRUE(g.Stale());
  g.TempPCIEStale = false;
  g.TempCoreStale = true;
  EXPECT_TRUE(g.Stale());

  struct {
    const char* name;
    const char* want;
  } names[] = {{"Intel Arc Pro B70", "Intel Arc Pro"},
               {"Intel  Arc Pro B70", "Intel Arc Pro"},
               {" B70 ", " B70 "},
               {"", ""},
               {"a\u00a0b", "a"}};
  for (auto n : names) {
    g.Name = n.name;
    EXPECT_EQ(g.Family(), n.want) << n.name;
  }
}

// The record's own word for the machine formats; any sign of throttling for the dashboard.
TEST(GPU, LimitedStrictAndAnySign) {
  struct {
    const char* status;
    const char* throttle;
    bool limited, anySign;
  } cases[] = {
      {"limited", "limited", true, true}, {"clear", "clear", false, false},
      {"LIMITED", "", false, true},       {"Limited", "clear", false, true},
      {"clear", "limited", false, true},  {"clear", "Limited", false, false},
      {"limited ", "", false, false},     {"", "", false, false},
  };
  for (auto c : cases) {
    GPU g;
    g.Status = c.status;
    g.Throttle = c.throttle;
    EXPECT_EQ(g.Limited(), c.limited) << c.status << "/" << c.throttle;
    EXPECT_EQ(g.LimitedAnySign(), c.anySign) << c.status << "/" << c.throttle;
  }
}

}  // namespace
}  // namespace voltrim::snapshot
