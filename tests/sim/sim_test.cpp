#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace voltrim::sim {
namespace {

using snapshot::GPU;
using snapshot::Snapshot;

constexpr int64_t kStart = 1'750'000'000'000;  // a wall-clock instant in 2025

// Every card and client within physical bounds, and consistent with each other.
void expectPlausible(const Snapshot& s, int cards, int64_t t) {
  ASSERT_EQ(static_cast<int>(s.GPUs.size()), cards) << t;
  EXPECT_EQ(s.DeclaredN, cards);
  std::map<int64_t, double> proc3d;
  std::map<int64_t, uint64_t> procVRAM;
  for (const auto& p : s.Processes) {
    ASSERT_GE(p.GPUIndex, 0);
    ASSERT_LT(p.GPUIndex, cards);
    EXPECT_GT(p.PID, 0);
    EXPECT_FALSE(p.Name.empty());
    for (double e :
         {p.Engine3DPct, p.EngineBLTPct, p.EngineCMPPct, p.EngineVIDPct, p.EngineENHPct}) {
      EXPECT_GE(e, 0);
      EXPECT_LE(e, 100);
    }
    proc3d[p.GPUIndex] += p.Engine3DPct;
    procVRAM[p.GPUIndex] += p.VRAMBytes;
  }
  for (const GPU& g : s.GPUs) {
    SCOPED_TRACE(testing::Message() << "t=" << t << " card=" << g.Index);
    for (double pct : {g.UtilPct, g.MediaPct, g.VRAMPct, g.Engine3DPct, g.EngineBLTPct,
                       g.EngineCMPPct, g.EngineVIDPct, g.EngineENHPct}) {
      EXPECT_GE(pct, 0);
      EXPECT_LE(pct, 100);
    }
    EXPECT_GT(g.PowerMW, 0);
    EXPECT_LE(g.PowerMW, g.CapMW * 11 / 10);
    EXPECT_LE(g.PkgPowerMW, g.PowerMW);
    EXPECT_GE(g.PeakMW, g.PowerMW);
    for (int64_t temp : {g.TempCoreMC, g.TempVRAMMC, g.TempMemctlMC, g.TempPCIEMC}) {
      EXPECT_GE(temp, 20000);
      EXPECT_LE(temp, 105000);
    }
    EXPECT_GE(g.TempMaxMC, std::max(g.TempVRAMMC, g.TempMemctlMC));
    ASSERT_EQ(g.GDDRChannels.size(), 8u);
    EXPECT_EQ(g.GDDRChannels[g.GDDRHotCh], g.GDDRMaxMC);
    EXPECT_EQ(g.GDDRHotMC, g.GDDRMaxMC);
    EXPECT_LE(g.GDDRMinMC, g.GDDRAvgMC);
    EXPECT_LE(g.GDDRAvgMC, g.GDDRMaxMC);
    EXPECT_LE(g.GDDRMaxMC, 110000);
    EXPECT_TRUE(g.VRAMKnown);
    EXPECT_LE(g.VRAMUsedBytes, g.VRAMTotalBytes);
    EXPECT_GE(g.VRAMUsedBytes, procVRAM[g.Index]);
    EXPECT_LE(proc3d[g.Index], g.Engine3DPct + 1e-9);
    EXPECT_TRUE(g.Has("fan_rpm"));
    EXPECT_GT(g.FanRPM, 0);
    EXPECT_LE(g.ClkGTMHz, g.ClkGTReqMHz);
    EXPECT_LE(g.ClkGTReqMHz, g.ClkGTMaxMHz);
    EXPECT_EQ(g.Status, g.Throttle);
    if (g.Status == "limited") {
      EXPECT_EQ(g.Reasons, std::vector<std::string>{"PL1"});
      EXPECT_GE(g.PowerMW, g.CapMW * 99 / 100);  // throttled only while power sits at the cap
      EXPECT_LT(g.ClkGTMHz, g.ClkGTReqMHz);
    } else {
      EXPECT_EQ(g.Status, "clear");
      EXPECT_TRUE(g.Reasons.empty());
    }
    EXPECT_EQ(g.GT0Awake, !g.TempCoreStale);
  }
}

TEST(Sim, PlausibleOverManyInstants) {
  for (bool jobs : {false, true}) {
    for (int cards : {1, 2, 5, 16}) {
      for (int64_t t = kStart; t < kStart + 4 * 3'600'000; t += 7'919) {
        expectPlausible(simAt(t, cards, jobs), cards, t);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(Sim, DeterministicForATime) {
  for (int64_t t : {kStart, kStart + 1, int64_t{0}, int64_t{-5000}}) {
    EXPECT_EQ(simAt(t, 3), simAt(t, 3)) << t;
  }
}

TEST(Sim, MovesSmoothlyWithTheClock) {
  Snapshot prev = simAt(kStart, 2);
  for (int64_t t = kStart + 1000; t < kStart + 2 * 3'600'000; t += 1000) {
    Snapshot cur = simAt(t, 2);
    for (size_t i = 0; i < cur.GPUs.size(); i++) {
      const GPU &a = prev.GPUs[i], &b = cur.GPUs[i];
      ASSERT_LE(std::abs(b.UtilPct - a.UtilPct), 20) << t;
      ASSERT_LE(std::abs(b.TempCoreMC - a.TempCoreMC), 2000) << t;  // temperatures lag
      ASSERT_LE(std::abs(b.TempVRAMMC - a.TempVRAMMC), 1000) << t;
      ASSERT_GE(b.EnergyMWh, a.EnergyMWh) << t;
    }
    prev = cur;
  }
}

// The counters start from 0 at the simulated hosts' daily boot, at midnight UTC, so that a
// person reads watt-hours of today, not millions.
TEST(Sim, EnergyCountsFromTheDailyBoot) {
  constexpr int64_t kMidnight = 1'750'032'000'000;  // 2025-06-16 00:00 UTC
  for (const GPU& g : simAt(kMidnight, 3).GPUs) EXPECT_EQ(g.EnergyMWh, 0u) << g.Index;
  const GPU busyHour = simAt(kMidnight + 3'600'000, 1).GPUs[0];
  EXPECT_GT(busyHour.EnergyMWh, 50'000u);  // between 50 and 230 watt-hours after an hour
  EXPECT_LT(busyHour.EnergyMWh, 230'000u);
  const GPU lastSecond = simAt(kMidnight - 1000, 1).GPUs[0];
  EXPECT_LT(lastSecond.EnergyMWh, 24 * 230'000u);  // never more than a day at the cap
}

// With jobs, card 0 runs one for 105 s of every 150 s, a new process each time, and idles in
// between: nobody busy, the power down to idle; the other cards are as they are without.
TEST(Sim, JobCardIdlesBetweenJobs) {
  int gaps = 0, running = 0;
  std::set<int64_t> jobs;
  for (int64_t t = kStart; t < kStart + 3'600'000; t += 5'000) {
    const Snapshot s = simAt(t, 3, true);
    const GPU& g = s.GPUs[0];
    double busy = 0;
    bool job = false;
    for (const auto& p : s.Processes) {
      if (p.GPUIndex != 0) continue;
      busy += p.Engine3DPct + p.EngineBLTPct + p.EngineCMPPct + p.EngineVIDPct + p.EngineENHPct;
      if (p.Name == "python3") {
        job = true;
        jobs.insert(p.PID);
        EXPECT_EQ(p.Unit, "finetune-queue.service");
      }
      EXPECT_FALSE(p.User.empty());
    }
    if (t % 150'000 >= 105'000) {
      gaps++;
      EXPECT_FALSE(job) << t;
      EXPECT_EQ(busy, 0) << t;
      EXPECT_LT(g.PowerMW, 30'000) << t;
    } else {
      running++;
      EXPECT_TRUE(job) << t;
      EXPECT_GT(busy, 0) << t;
    }
    const Snapshot steady = simAt(t, 3);
    EXPECT_EQ(s.GPUs[2], steady.GPUs[2]);
  }
  EXPECT_GT(gaps, 100);
  EXPECT_GT(running, 300);
  EXPECT_GE(jobs.size(), 24u);  // one each 150 s
}

// Over an hour the busy card goes through idle, full load with a PL1 episode, and back.
TEST(Sim, ActiveCardShowsEveryPhase) {
  bool idle = false, throttled = false, media = false, transcoder = false;
  std::set<int64_t> util_values;
  for (int64_t t = kStart; t < kStart + 3'600'000; t += 1000) {
    Snapshot s = simAt(t, 1);
    const GPU& g = s.GPUs[0];
    idle |= g.UtilPct == 0;
    throttled |= g.Status == "limited";
    media |= g.MediaPct > 0 && g.ClkMediaMHz > 0;
    for (const auto& p : s.Processes) transcoder |= p.Name == "ffmpeg";
    util_values.insert(static_cast<int64_t>(g.UtilPct));
  }
  EXPECT_TRUE(idle);
  EXPECT_TRUE(throttled);
  EXPECT_TRUE(media);
  EXPECT_TRUE(transcoder);
  EXPECT_GT(util_values.size(), 50u);
}

TEST(Sim, SecondCardIsParkedInC6) {
  for (int64_t t = kStart; t < kStart + 600'000; t += 10'007) {
    Snapshot s = simAt(t, 2);
    const GPU& parked = s.GPUs[1];
    EXPECT_TRUE(parked.TempCoreStale);
    EXPECT_TRUE(parked.TempPCIEStale);
    EXPECT_FALSE(parked.GT0Awake);
    EXPECT_EQ(parked.ClkGTMHz, 0);
    EXPECT_EQ(parked.ClkMediaMHz, 0);
    EXPECT_EQ(parked.UtilPct, 0);
    EXPECT_EQ(parked.TempCoreMC, simAt(kStart, 2).GPUs[1].TempCoreMC);  // held, not moving
    for (const auto& p : s.Processes) EXPECT_NE(p.GPUIndex, 1);
    EXPECT_FALSE(s.GPUs[0].TempCoreStale);
    EXPECT_FALSE(s.NoneVisible);
  }
  EXPECT_FALSE(simAt(kStart, 1).GPUs[0].TempCoreStale);  // a lone card is never the parked one
}

TEST(Sim, CardsHaveTheirOwnIdentity) {
  Snapshot s = simAt(kStart, 16);
  std::set<std::string> pcis;
  std::set<int64_t> pids;
  for (size_t i = 0; i < s.GPUs.size(); i++) {
    EXPECT_EQ(s.GPUs[i].Index, static_cast<int64_t>(i));
    EXPECT_EQ(s.GPUs[i].Name, "Intel Arc Pro B70");
    pcis.insert(s.GPUs[i].PCI);
  }
  for (const auto& p : s.Processes) pids.insert(p.PID);
  EXPECT_EQ(pcis.size(), 16u);
  EXPECT_EQ(pids.size(), s.Processes.size());
}

}  // namespace
}  // namespace voltrim::sim
