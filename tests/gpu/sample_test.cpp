/*
 * Tests sample(), which reads one card's counters and attributes from a fabricated device and
 * hwmon tree built by CardFixture. Each test writes files, then calls sample with the card, an
 * instant and the fixture's effects; the card keeps the previous readings, so a second call at a
 * later instant yields powers and loads from the growth in between. Throttle files are located at
 * discovery, so tests that add them call rediscover() before sampling.
 */
#include "gpu/sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include "card_fixture.h"

namespace voltrim::gpu {
namespace {

using namespace std::chrono_literals;
using testing::CardFixture;
using testing::kSecond;
using testing::kT0;

TEST(Sample, FirstSampleHasStaticFieldsAndNoDeltas) {
  CardFixture f;
  // Energy is counted in microjoules: 7,200,000,000 µJ is 7200 J, or 2 Wh, which is the 2000 mWh
  // expected below.
  f.energy(7'200'000'000, 1);
  f.idle(10, 10);
  auto g = sample(f.c, kT0, f.effects);
  EXPECT_EQ(g.Name, "Intel Arc Pro B70");
  EXPECT_EQ(g.PCI, "0000:03:00.0");
  EXPECT_EQ(g.EnergyMWh, 2000u);
  EXPECT_EQ(g.PowerMW, 0);
  EXPECT_EQ(g.UtilPct, 0);
  EXPECT_EQ(g.PeakMW, 0);
  EXPECT_FALSE(g.VRAMKnown);  // no node could be opened
  EXPECT_TRUE(f.c.havePrev);
}

// Over 2 s the card counter grows by 150,000,000 µJ, so 75,000 mW, and the package counter by
// 180,000,000 µJ, so 90,000 mW. Idle residency is in milliseconds: gt0 idles 500 of 2000 ms, so it
// is 75% busy, while gt1 reports 2500 idle ms.
TEST(Sample, PowerAndUtilisationFromDeltas) {
  CardFixture f;
  f.energy(1'000'000'000, 2'000'000'000);
  f.idle(10'000, 20'000);
  sample(f.c, kT0, f.effects);
  f.energy(1'150'000'000, 2'180'000'000);
  f.idle(10'500, 22'500);
  auto g = sample(f.c, kT0 + 2 * kSecond, f.effects);
  EXPECT_EQ(g.PowerMW, 75000);
  EXPECT_EQ(g.PkgPowerMW, 90000);
  EXPECT_EQ(g.PeakMW, 75000);
  EXPECT_DOUBLE_EQ(g.UtilPct, 75);
  EXPECT_DOUBLE_EQ(g.MediaPct, 0);  // more idle than the interval: clamped
  f.energy(1'300'000'000, 2'360'000'000);
  g = sample(f.c, kT0 + 3 * kSecond, f.effects);
  EXPECT_EQ(g.PowerMW, 150000);
  EXPECT_EQ(g.PkgPowerMW, 180000);
  EXPECT_EQ(g.PeakMW, 150000);
  f.energy(1'310'000'000, 2'370'000'000);
  g = sample(f.c, kT0 + 4 * kSecond, f.effects);
  EXPECT_EQ(g.PowerMW, 10000);
  EXPECT_EQ(g.PeakMW, 150000);  // the peak never goes down
}

// A 40 ms interval is too short to yield deltas, but its reading still becomes the base: from
// 1,000,000 to 101,000,000 µJ over the following 1 s gives 100,000 mW.
TEST(Sample, ShortIntervalGivesNoDeltasAndTheNextCountsFromIt) {
  CardFixture f;
  f.energy(0, 0);
  f.idle(0, 0);
  sample(f.c, kT0, f.effects);
  f.energy(1'000'000, 0);
  auto g = sample(f.c, kT0 + 40'000'000, f.effects);
  EXPECT_EQ(g.PowerMW, 0);
  EXPECT_EQ(g.UtilPct, 0);
  f.energy(101'000'000, 0);
  g = sample(f.c, kT0 + 1'040'000'000, f.effects);
  EXPECT_EQ(g.PowerMW, 100000);
  // An instant that does not move forward gives nothing either.
  EXPECT_EQ(sample(f.c, kT0, f.effects).PowerMW, 0);
}

// Each case sets a 1000 W peak first, then reads before and after one second apart. For the wrap,
// 49,999,999 µJ up to the maximum, one more to reach zero, then 100,000,000 make 150,000,000 µJ in
// 1 s. The half-range rise is 2^63 µJ, and 2^63 / 1000 mW is rounded to the nearest integer.
TEST(Sample, EnergyCounterFaults) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct {
    const char* name;
    std::string before, after;
    int64_t powerMW;
  } cases[] = {
      {"plain", "1000000000", "1150000000", 150000},
      {"wrap of the 64-bit counter", std::to_string(kMax - 49'999'999), "100000000", 150000},
      {"drop after a driver reload", "2100000000", "1000", 0},
      {"unreadable now", "1000000000", "garbage", 0},
      {"unreadable before", "", "1150000000", 0},
      // A rise is never taken for a drop, however far it goes.
      {"rise of half the counter range", "1000", std::to_string((uint64_t{1} << 63) + 1000),
       9223372036854776},
  };
  for (const auto& c : cases) {
    CardFixture f;
    f.idle(0, 0);
    f.hwmon("energy1_input", "1000000000\n");
    sample(f.c, kT0, f.effects);
    f.hwmon("energy1_input", "2000000000\n");
    sample(f.c, kT0 + kSecond, f.effects);  // sets a peak of 1000 W
    f.hwmon("energy1_input", c.before);
    // For every case but the plain one, this sample sees a drop or an unreadable value, so the
    // peak must survive it.
    const int64_t peak = sample(f.c, kT0 + 2 * kSecond, f.effects).PeakMW;
    f.hwmon("energy1_input", c.after);
    auto g = sample(f.c, kT0 + 3 * kSecond, f.effects);
    EXPECT_EQ(g.PowerMW, c.powerMW) << c.name;
    // A fault gives 0 W and leaves the peak as it was; a valid reading can only raise it.
    EXPECT_EQ(g.PeakMW, std::max(peak, c.powerMW)) << c.name;
  }
}

// Only gt1 has a residency file. Its idle time grows from 100 to 600 ms over 1000 ms, so it is 50%
// busy. When a counter is missing or unreadable, the load shows 0 rather than the 100 that a flat
// counter would give.
TEST(Sample, UnreadableIdleCounterMeansUnknownNotBusy) {
  CardFixture f;
  f.dev("tile0/gt1/gtidle/idle_residency_ms", "100\n");
  sample(f.c, kT0, f.effects);
  f.dev("tile0/gt1/gtidle/idle_residency_ms", "600\n");
  auto g = sample(f.c, kT0 + kSecond, f.effects);
  EXPECT_EQ(g.UtilPct, 0);  // gt0 has no residency file at all
  EXPECT_DOUBLE_EQ(g.MediaPct, 50);
  f.dev("tile0/gt1/gtidle/idle_residency_ms", "x\n");
  EXPECT_EQ(sample(f.c, kT0 + 2 * kSecond, f.effects).MediaPct, 0);
}

// Only the text gt-c6 counts as asleep, and a missing file is treated the same way; any other
// text, unknown included, counts as awake. While gt0 sleeps, the core and PCIe readings are marked
// stale and left out of the hottest: of vram 60000 and mctrl 70000, 70000 wins. The core value
// itself is still reported.
TEST(Sample, IdleStateDecidesStalenessAndHottest) {
  struct {
    const char* status;  // nullptr: no file
    bool awake;
    int64_t tempMax;
  } cases[] = {
      {"gt-c6\n", false, 70000},
      {"gt-c0\n", true, 90000},
      {"unknown\n", true, 90000},
      {nullptr, false, 70000},
  };
  for (const auto& c : cases) {
    CardFixture f;
    if (c.status) f.dev("tile0/gt0/gtidle/idle_status", c.status);
    f.hwmon("temp2_input", "90000\n");  // pkg
    f.hwmon("temp3_input", "60000\n");  // vram
    f.hwmon("temp4_input", "70000\n");  // mctrl
    f.hwmon("temp5_input", "80000\n");  // pcie
    auto g = sample(f.c, kT0, f.effects);
    const char* name = c.status ? c.status : "missing";
    EXPECT_EQ(g.GT0Awake, c.awake) << name;
    EXPECT_EQ(g.TempCoreStale, !c.awake) << name;
    EXPECT_EQ(g.TempPCIEStale, !c.awake) << name;
    EXPECT_EQ(g.TempCoreMC, 90000) << name;
    EXPECT_EQ(g.TempMaxMC, c.tempMax) << name;
  }
}

// With gt0 asleep the 50,000 package reading is left out, and the negative and zero readings do
// not count, so nothing remains for the hottest.
TEST(Sample, NegativeAndZeroTemperaturesGiveNoHottest) {
  CardFixture f;
  f.dev("tile0/gt0/gtidle/idle_status", "gt-c6\n");
  f.hwmon("temp3_input", "-5000\n");
  f.hwmon("temp4_input", "0\n");
  f.hwmon("temp2_input", "50000\n");
  EXPECT_EQ(sample(f.c, kT0, f.effects).TempMaxMC, 0);
}

// The labels map temp2 to temp5 to channels 1 to 4, and index 0 of the channel list stays 0. The
// average is 248,000 / 4 = 62,000. Channels 2 and 3 tie at 64,000, and the lower channel is
// reported as hottest.
TEST(Sample, GDDRChannels) {
  fixtures::CardSpec layout;
  layout.labels = {{2, "vram_ch_1"}, {3, "vram_ch_2"}, {4, "vram_ch_3"}, {5, "vram_ch_4"}};
  CardFixture f(layout);
  f.hwmon("temp2_input", "61000\n");
  f.hwmon("temp3_input", "64000\n");
  f.hwmon("temp4_input", "64000\n");
  f.hwmon("temp5_input", "59000\n");
  auto g = sample(f.c, kT0, f.effects);
  EXPECT_EQ(g.GDDRChannels, (std::vector<int64_t>{0, 61000, 64000, 64000, 59000}));
  EXPECT_EQ(g.GDDRMinMC, 59000);
  EXPECT_EQ(g.GDDRMaxMC, 64000);
  EXPECT_EQ(g.GDDRAvgMC, 62000);
  EXPECT_EQ(g.GDDRHotCh, 2);
  EXPECT_EQ(g.GDDRHotMC, 64000);
  // Readings at the edge of the range average without overflowing.
  f.hwmon("temp2_input", "9223372036854775807\n");
  f.hwmon("temp3_input", "9223372036854775807\n");
  EXPECT_EQ(sample(f.c, kT0, f.effects).GDDRMaxMC, std::numeric_limits<int64_t>::max());
}

// act_freq gives the actual clock and cur_freq the requested one, for gt0 (GT) and gt1 (media).
TEST(Sample, ClocksAndThrottleFile) {
  CardFixture f;
  f.dev("tile0/gt0/freq0/act_freq", "2400\n");
  f.dev("tile0/gt0/freq0/cur_freq", "2450\n");
  f.dev("tile0/gt1/freq0/act_freq", "0\n");
  f.dev("tile0/gt1/freq0/cur_freq", "1100\n");
  auto g = sample(f.c, kT0, f.effects);
  EXPECT_EQ((std::vector<int64_t>{g.ClkGTMHz, g.ClkGTReqMHz, g.ClkMediaMHz, g.ClkMediaReqMHz}),
            (std::vector<int64_t>{2400, 2450, 0, 1100}));
  EXPECT_EQ(g.Throttle, "clear");  // no reasons file
  f.dev("tile0/gt0/freq0/throttle/reasons", "reason_pl1 reason_vr_thermalert\n");
  // The reasons file is only seen after rediscovery. vr_thermalert maps to two reasons, THERM and
  // VR_HOT, and reasons come out in a fixed order, not in file order.
  f.rediscover();
  g = sample(f.c, kT0, f.effects);
  EXPECT_EQ(g.Throttle, "limited");
  EXPECT_EQ(g.Status, "limited");
  EXPECT_EQ(g.Reasons, (std::vector<std::string>{"PL1", "THERM", "VR_HOT"}));
}

// Drivers without the reasons file publish status and one 0-or-1 file per reason; the layout
// is learnt at discovery.
TEST(Sample, ThrottleFromPerReasonFiles) {
  using Files = std::map<std::string, std::string>;
  using R = std::vector<std::string>;
  struct {
    const char* name;
    Files files;
    const char* word;
    R reasons;
  } cases[] = {
      {"no throttle files", {}, "clear", {}},
      {"all zero", {{"status", "0\n"}, {"reason_pl1", "0\n"}}, "clear", {}},
      {"status alone", {{"status", "1\n"}, {"reason_pl1", "0\n"}}, "limited", {}},
      {"reasons without status",
       {{"reason_prochot", "1"}, {"reason_pl2", " 1 \n"}, {"reason_pl4", "0\n"}},
       "limited",
       {"PL2", "PROCHOT"}},
      {"thermal names as the table maps them",
       {{"status", "1\n"}, {"reason_vr_thermalert", "1\n"}, {"reason_vr_tdc", "1\n"}},
       "limited",
       {"THERM", "VR_TDC", "VR_HOT"}},
      {"every reason",
       {{"reason_pl1", "1"},
        {"reason_pl2", "1"},
        {"reason_pl4", "1"},
        {"reason_thermal", "1"},
        {"reason_prochot", "1"},
        {"reason_ratl", "1"},
        {"reason_vr_thermalert", "1"},
        {"reason_vr_tdc", "1"}},
       "limited",
       {"PL1", "PL2", "PL4", "THERM", "RATL", "VR_TDC", "VR_HOT", "PROCHOT"}},
      {"garbage is not active",
       {{"status", "on\n"}, {"reason_pl1", "10\n"}, {"reason_ratl", "yes"}, {"reason_pl4", ""}},
       "clear",
       {}},
      {"the reasons file wins where it exists",
       {{"reasons", "none\n"}, {"status", "1\n"}, {"reason_pl1", "1\n"}},
       "clear",
       {}},
  };
  // A per-reason file is active only when its trimmed text is exactly 1; 10, yes, on and empty are
  // not. Status 1 alone means limited with no reasons listed.
  for (const auto& c : cases) {
    CardFixture f;
    for (const auto& [name, text] : c.files) f.dev("tile0/gt0/freq0/throttle/" + name, text);
    f.rediscover();
    auto g = sample(f.c, kT0, f.effects);
    EXPECT_EQ(g.Throttle, c.word) << c.name;
    EXPECT_EQ(g.Status, c.word) << c.name;
    EXPECT_EQ(g.Reasons, c.reasons) << c.name;
  }
}

// The reasons file is preferred over per-reason files while it exists.
TEST(Sample, ThrottleLayoutIsLearntOnce) {
  CardFixture f;
  const std::string dir = "tile0/gt0/freq0/throttle/";
  f.dev(dir + "reasons", "PL1\n");
  f.dev(dir + "reason_thermal", "1\n");
  f.rediscover();
  EXPECT_EQ(sample(f.c, kT0, f.effects).Reasons, (std::vector<std::string>{"PL1"}));
  // The reasons file gone: the per-reason files found at discovery answer.
  fixtures::RemoveAll(f.paths.dev + "/" + dir + "reasons");
  EXPECT_EQ(sample(f.c, kT0, f.effects).Reasons, (std::vector<std::string>{"THERM"}));
  // A file that appears later is not looked for.
  f.dev(dir + "reason_pl2", "1\n");
  EXPECT_EQ(sample(f.c, kT0, f.effects).Reasons, (std::vector<std::string>{"THERM"}));
}

// Classification is case-insensitive, trims white space, drops a reason_ prefix, and treats none
// or empty text as clear. Any other text means limited, even when no token in it is known, as the
// "0" case shows.
TEST(Sample, ClassifyThrottle) {
  using R = std::vector<std::string>;
  struct {
    const char* text;
    const char* word;
    R reasons;
  } cases[] = {
      {"none", "clear", {}},
      {" NONE \n", "clear", {}},
      {"None", "clear", {}},
      {"", "clear", {}},
      {"PL1 PL2", "limited", {"PL1", "PL2"}},
      {"pl1 thermal", "limited", {"PL1", "THERM"}},
      {"reason_pl1 reason_vr_thermalert", "limited", {"PL1", "THERM", "VR_HOT"}},
      {"vr_thermalert", "limited", {"THERM", "VR_HOT"}},
      {"prochot ratl vr_tdc pl4", "limited", {"PL4", "RATL", "VR_TDC", "PROCHOT"}},
      {"0", "limited", {}},
  };
  for (const auto& c : cases) {
    auto st = classifyThrottle(c.text);
    EXPECT_EQ(st.throttle, c.word) << c.text;
    EXPECT_EQ(st.status, c.word) << c.text;
    EXPECT_EQ(st.reasons, c.reasons) << c.text;
  }
}

// Without hwmon there is no energy, power or temperature. Residency stays flat at 0 ms over 1 s,
// which counts as fully busy.
TEST(Sample, NoHwmon) {
  fixtures::CardSpec layout;
  layout.hwmonName = "";
  CardFixture f(layout);
  f.idle(0, 0);
  sample(f.c, kT0, f.effects);
  auto g = sample(f.c, kT0 + kSecond, f.effects);
  EXPECT_EQ(g.PowerMW, 0);
  EXPECT_EQ(g.EnergyMWh, 0u);
  EXPECT_EQ(g.TempMaxMC, 0);
  EXPECT_FALSE(g.Has("fan_rpm"));
  EXPECT_DOUBLE_EQ(g.UtilPct, 100);  // residency readable and flat: fully busy
}

}  // namespace
}  // namespace voltrim::gpu
