#include <gtest/gtest.h>

#include <cmath>

#include "base/writer.h"
#include "emit/writers.h"
#include "exposition.h"
#include "fixtures/records.h"
#include "remote/assemble.h"
#include "remote/timing.h"

namespace voltrim::remote {
namespace {

using snapshot::GPU;
using snapshot::Process;

constexpr int64_t kAtMS = 1'750'000'000'000;

// The series of a host fact, as the host query answers it.
OwnedSeries fact(const std::string& instance, const std::string& name, double v) {
  return {{{"__name__", ""}, {"instance", instance}, {"voltrim_fact", name}}, std::to_string(v)};
}

// Feeds series to the builder as the refresh's queries hand them over.
void feed(FleetBuilder& b, const std::vector<OwnedSeries>& all) {
  for (const auto& o : all) {
    const Series s = o.View(kAtMS);
    const std::string name = o.Name();
    base::Error err;
    if (name.empty()) {
      err = b.AddHostFact(s);
    } else if (name == "b70_gpu_power_cap_milliwatts") {
      err = b.AddIdentity(s);
    } else if (name.starts_with("b70_gpu_")) {
      err = b.AddCard(s);
    } else {
      err = b.AddProcess(s);
    }
    ASSERT_FALSE(err) << err.Message();
  }
}

// What survives of a card the exposition carries: its percentages whole, none of the limits
// and link maxima it leaves out, only the fan of the raw items.
GPU throughExposition(GPU g) {
  for (double* pct : {&g.UtilPct, &g.MediaPct, &g.Engine3DPct, &g.EngineBLTPct, &g.EngineCMPPct,
                      &g.EngineVIDPct, &g.EngineENHPct}) {
    *pct = std::nearbyint(*pct);
  }
  g.LinkGenMax = g.LinkWidthMax = 0;
  g.Downtrained = false;
  g.PowerCritMW = g.ClkGTMinMHz = g.ClkGTMaxMHz = g.ClkMediaMinMHz = g.ClkMediaMaxMHz = 0;
  if (!g.Has("fan_rpm")) g.Raw.clear();
  return g;
}

Process roundedLoads(Process p) {
  for (const auto& e : snapshot::kEngines) p.*e.Proc = std::nearbyint(p.*e.Proc);
  return p;
}

// A throttled, parked card without a fan or a VRAM reading, two GDDR channels unread.
GPU troubledCard() {
  GPU g = fixtures::fullCard(1);
  g.Name = "B70 \"lab\"";
  g.Status = g.Throttle = "limited";
  g.Reasons = {"PL1", "THERM"};
  g.GT0Awake = false;
  g.TempCoreStale = g.TempPCIEStale = true;
  g.ClkGTMHz = g.ClkGTReqMHz = 0;
  g.Raw = {{"fan_rpm", "na"}};
  g.FanRPM = 0;
  g.VRAMKnown = false;
  g.VRAMUsedBytes = g.VRAMTotalBytes = 0;
  g.VRAMPct = 0;
  g.GDDRChannels = {41000, 0, 43500, 0};
  g.GDDRMinMC = 41000, g.GDDRAvgMC = 42250, g.GDDRMaxMC = 43500;
  g.GDDRHotCh = 2, g.GDDRHotMC = 43500;
  return g;
}

// Voltrim's own exposition of a host, read back through the answers' path, gives the host's
// cards and processes as the local dashboard has them, as far as the exposition carries them.
TEST(FleetBuilder, ReadsBackTheExposition) {
  snapshot::Snapshot local;
  local.GPUs = {fixtures::fullCard(0), troubledCard()};
  local.Processes = fixtures::manyProcesses(3, 2);
  local.Processes[1].Name = "a \"b\"\nc\\d";
  local.DeniedPIDs = 2;
  base::StringWriter w;
  emit::emitProm(w, 1, 0, local);

  FleetBuilder b;
  feed(b, ParseExposition(w.Text(), {{"instance", "gpu-7:9100"}, {"job", "node"}}));
  feed(b,
       {fact("gpu-7:9100", "newest", (kAtMS - 1500) / 1000.0), fact("gpu-7:9100", "samples", 300),
        fact("gpu-7:9100", "first", (kAtMS - 301'000) / 1000.0)});
  const Fleet f = b.Finish(kAtMS);

  ASSERT_EQ(f.Hosts.size(), 1U);
  const Host& h = f.Hosts[0];
  EXPECT_EQ(h.Instance, "gpu-7:9100");
  EXPECT_FALSE(h.Missing);
  EXPECT_FALSE(h.Stale);
  EXPECT_EQ(h.AgeMS, 1500);
  EXPECT_EQ(h.IntervalMS, 1000);
  EXPECT_TRUE(f.Notes.empty());
  const snapshot::Snapshot& s = h.Snap;
  EXPECT_EQ(s.CollectorKind, "prometheus");
  EXPECT_EQ(s.Source, "gpu-7:9100");
  EXPECT_EQ(s.TSUnixMS, static_cast<uint64_t>(kAtMS - 1500));
  ASSERT_EQ(s.GPUs.size(), 2U);
  EXPECT_EQ(s.GPUs[0], throughExposition(local.GPUs[0]));
  GPU troubled = throughExposition(local.GPUs[1]);
  troubled.GDDRChannels.pop_back();  // an unread last channel is not written at all
  EXPECT_EQ(s.GPUs[1], troubled);

  std::vector<Process> procs;
  for (const auto& p : local.Processes) procs.push_back(roundedLoads(p));
  std::sort(procs.begin(), procs.end(), [](auto& x, auto& y) { return x.PID < y.PID; });
  EXPECT_EQ(s.Processes, procs);
  EXPECT_EQ(s.DeniedPIDs, 2);
  EXPECT_FALSE(s.NoneVisible);
}

TEST(FleetBuilder, ReasonsInTableOrderOnlyWhileLimited) {
  auto card = [](const char* limited, std::vector<const char*> reasons) {
    std::vector<OwnedSeries> out = {
        {{{"__name__", "b70_gpu_throttle_limited"}, {"instance", "h"}, {"gpu", "0"}}, limited}};
    for (const char* r : reasons) {
      out.push_back({{{"__name__", "b70_gpu_throttle_reason"},
                      {"instance", "h"},
                      {"gpu", "0"},
                      {"reason", r}},
                     "1"});
    }
    return out;
  };
  struct {
    const char* limited;
    std::vector<const char*> active;
    std::vector<std::string> want;
  } cases[] = {
      {"1", {"PROCHOT", "THERM", "PL1"}, {"PL1", "THERM", "PROCHOT"}},
      {"0", {"PL1"}, {}},
      {"1", {"SOMETHING_NEW", "VR_HOT"}, {"VR_HOT"}},
  };
  for (const auto& c : cases) {
    FleetBuilder b;
    feed(b, card(c.limited, c.active));
    const GPU g = b.Finish(kAtMS).Hosts.at(0).Snap.GPUs.at(0);
    EXPECT_EQ(g.Reasons, c.want);
    EXPECT_EQ(g.Throttle, g.Status);
  }
}

// A card number or a channel that is no number, values no field can hold: left out and
// counted; the rest of the card stands.
TEST(FleetBuilder, LeavesOutWhatNoFieldHolds) {
  const std::vector<OwnedSeries> series = {
      {{{"__name__", "b70_gpu_power_milliwatts"}, {"instance", "h"}, {"gpu", "0"}}, "5000"},
      {{{"__name__", "b70_gpu_power_milliwatts"}, {"instance", "h"}, {"gpu", "zero"}}, "1"},
      {{{"__name__", "b70_gpu_gddr_temperature_millicelsius"},
        {"instance", "h"},
        {"gpu", "0"},
        {"channel", "99999999"}},
       "40000"},
      {{{"__name__", "b70_gpu_energy_milliwatt_hours"}, {"instance", "h"}, {"gpu", "0"}}, "-1"},
      {{{"__name__", "b70_gpu_clock_mhz"}, {"instance", "h"}, {"gpu", "0"}, {"domain", "gt"}},
       "9.3e18"},
      {{{"__name__", "b70_gpu_clock_mhz"}, {"instance", "h"}, {"gpu", "0"}, {"domain", "x"}}, "1"},
      {{{"__name__", "b70_gpu_something_new"}, {"instance", "h"}, {"gpu", "0"}}, "1"},
      // A time no host can have: no fact, and no age worked out from it.
      fact("h", "newest", 1e300),
  };
  FleetBuilder b;
  feed(b, series);
  const Fleet f = b.Finish(kAtMS);
  const GPU g = f.Hosts.at(0).Snap.GPUs.at(0);
  EXPECT_EQ(g.PowerMW, 5000);
  EXPECT_TRUE(g.GDDRChannels.empty());
  EXPECT_EQ(f.Notes,
            std::vector<std::string>{
                "5 samples are left out: not finite numbers, out of range or badly labelled"});
  EXPECT_EQ(f.Hosts.at(0).AgeMS, 0);
}

// A host seen within the window that answers no more is listed as missing, without cards;
// one that only has a textfile of that name is no host of the fleet.
TEST(FleetBuilder, MissingHosts) {
  FleetBuilder b;
  feed(b,
       {fact("gone", "seen", (kAtMS - 90'000) / 1000.0), fact("gone", "samples", 4),
        fact("gone", "first", (kAtMS - 120'000) / 1000.0), fact("other", "mtime", kAtMS / 1000.0)});
  const Fleet f = b.Finish(kAtMS);
  ASSERT_EQ(f.Hosts.size(), 1U);
  EXPECT_EQ(f.Hosts[0].Instance, "gone");
  EXPECT_TRUE(f.Hosts[0].Missing);
  EXPECT_EQ(f.Hosts[0].AgeMS, 90'000);
  EXPECT_TRUE(f.Hosts[0].Snap.GPUs.empty());
}

TEST(Timing, StaleAfterTwoScrapeIntervals) {
  const double at = kAtMS / 1000.0;
  const double all_along = at - 310;  // a sample before the five minutes
  // Scraped every 15 s all along, the newest sample so old.
  auto scraped = [&](double age) {
    return HostFacts{.newestS = at - age, .samples5m = 20, .firstS = all_along, .seenS = at - age};
  };
  // Scraped a second ago; its textfile written every 15 s, the last time so long ago.
  auto textfile = [&](double age) {
    HostFacts f = scraped(1);
    f.mtimeS = at - age, f.mtimeFirstS = at - age - 19 * 15, f.changes5m = 19;
    return f;
  };
  struct {
    const char* name;
    HostFacts f;
    Timing want;
  } cases[] = {
      {"fresh", scraped(14), {kAtMS - 14'000, 14'000, 15'000, false}},
      {"two intervals", scraped(30), {kAtMS - 30'000, 30'000, 15'000, false}},
      {"past two intervals", scraped(31), {kAtMS - 31'000, 31'000, 15'000, true}},
      // Scraped every second for 20 s, its first sample found 2 s late: not 15 s apart, as
      // five minutes over 20 samples would have it.
      {"new host",
       {.newestS = at - 1, .samples5m = 20, .firstS = at - 18, .seenS = at - 1},
       {kAtMS - 1'000, 1'000, 1'158, false}},
      {"new host stopped",
       {.newestS = at - 3, .samples5m = 18, .firstS = at - 20, .seenS = at - 3},
       {kAtMS - 3'000, 3'000, 1'294, true}},
      {"one sample yet",
       {.newestS = at - 1, .samples5m = 1, .firstS = at - 1, .seenS = at - 1},
       {kAtMS - 1'000, 1'000, 0, false}},
      // A file written every 15 s and scraped every 15 s is up to 30 s old (and a second
      // more: node_exporter gives whole seconds).
      {"textfile fresh", textfile(31), {kAtMS - 31'000, 31'000, 15'000, false}},
      {"textfile limit", textfile(46), {kAtMS - 46'000, 46'000, 15'000, false}},
      {"textfile stopped", textfile(47), {kAtMS - 47'000, 47'000, 15'000, true}},
      // Written twice in its short life, then stopped: the writer's interval is the time
      // between its writes, not the time since.
      {"new textfile stopped",
       {.newestS = at - 1,
        .samples5m = 40,
        .firstS = at - 41,
        .seenS = at - 1,
        .mtimeS = at - 38,
        .mtimeFirstS = at - 39,
        .changes5m = 1},
       {kAtMS - 38'000, 38'000, 1'154, true}},
      {"gone",
       {.samples5m = 3, .firstS = all_along, .seenS = at - 100},
       {kAtMS - 100'000, 100'000, 100'000, false}},
      {"nothing said", {}, {0, 0, 0, false}},
  };
  for (const auto& c : cases) {
    const Timing t = TimingOf(c.f, kAtMS);
    EXPECT_EQ(t.DataMS, c.want.DataMS) << c.name;
    EXPECT_EQ(t.AgeMS, c.want.AgeMS) << c.name;
    EXPECT_EQ(t.IntervalMS, c.want.IntervalMS) << c.name;
    EXPECT_EQ(t.Stale, c.want.Stale) << c.name;
  }
}

}  // namespace
}  // namespace voltrim::remote
