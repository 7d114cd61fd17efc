// Records written by our own v2 writer read back with every field the format carries.
#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "base/writer.h"
#include "emit/emit.h"
#include "emit/format.h"
#include "snapshot/parse.h"
#include "snapshot/parse_internal.h"

namespace voltrim::snapshot {
namespace {

double wholePercent(double v) { return f64Safe(base::FormatFixed(v, 0)); }

// What the reader can give back of a snapshot the v2 writer wrote.
Snapshot readBackOf(const Snapshot& in, int64_t sample, int64_t ts, bool root) {
  Snapshot want;
  want.HeaderToken = kHeaderToken;
  want.Format = want.Version = "v2";
  want.Sample = sample;
  want.TSUnixMS = static_cast<uint64_t>(ts);
  want.DeclaredN = static_cast<int64_t>(in.GPUs.size());
  want.IntervalMS = in.IntervalMS > 0 ? in.IntervalMS : 1000;
  want.NoneVisible = in.Processes.empty();
  want.DeniedPIDs = (in.Processes.empty() || (!root && in.DeniedPIDs > 0)) ? in.DeniedPIDs : 0;
  for (const GPU& g : in.GPUs) {
    GPU w;
    w.Index = g.Index, w.Name = g.Name, w.PCI = g.PCI;
    w.Link = g.Link.empty() ? emit::linkStr(g) : g.Link;
    w.Status = w.Throttle = g.Limited() ? "limited" : "clear";
    if (g.Limited()) w.Reasons = g.Reasons;
    w.UtilPct = wholePercent(g.UtilPct), w.MediaPct = wholePercent(g.MediaPct);
    w.PowerMW = g.PowerMW, w.PkgPowerMW = g.PkgPowerMW, w.CapMW = g.CapMW;
    w.PeakMW = g.PeakMW, w.EnergyMWh = g.EnergyMWh, w.FanRPM = g.FanRPM;
    w.VRAMUsedBytes = g.VRAMUsedBytes, w.VRAMTotalBytes = g.VRAMTotalBytes;
    w.VRAMPct = wholePercent(g.VRAMPct), w.VRAMKnown = true;
    w.ClkGTMHz = g.ClkGTMHz, w.ClkGTReqMHz = g.ClkGTReqMHz;
    w.ClkMediaMHz = g.ClkMediaMHz, w.ClkMediaReqMHz = g.ClkMediaReqMHz;
    const bool core = g.TempCoreMC > 0, pcie = g.TempPCIEMC > 0;
    w.TempCoreMC = core ? g.TempCoreMC : 0;
    w.TempCoreStale = core && g.TempCoreStale;
    w.GT0Awake = core && !g.TempCoreStale;
    w.TempPCIEMC = pcie ? g.TempPCIEMC : 0;
    w.TempPCIEStale = pcie && g.TempPCIEStale;
    w.TempVRAMMC = std::max<int64_t>(g.TempVRAMMC, 0);
    w.TempMemctlMC = std::max<int64_t>(g.TempMemctlMC, 0);
    w.TempMaxMC = g.TempMaxMC;
    if (g.GDDRMaxMC > 0) {
      w.GDDRMinMC = g.GDDRMinMC, w.GDDRAvgMC = g.GDDRAvgMC, w.GDDRMaxMC = g.GDDRMaxMC;
      w.GDDRHotCh = g.GDDRHotCh, w.GDDRHotMC = g.GDDRHotMC;
    }
    w.Engine3DPct = wholePercent(g.Engine3DPct), w.EngineBLTPct = wholePercent(g.EngineBLTPct);
    w.EngineCMPPct = wholePercent(g.EngineCMPPct), w.EngineVIDPct = wholePercent(g.EngineVIDPct);
    w.EngineENHPct = wholePercent(g.EngineENHPct);
    want.GPUs.push_back(w);
  }
  for (Process p : in.Processes) {
    for (double* f :
         {&p.Engine3DPct, &p.EngineBLTPct, &p.EngineCMPPct, &p.EngineVIDPct, &p.EngineENHPct}) {
      *f = wholePercent(*f);
    }
    want.Processes.push_back(p);
  }
  return want;
}

// Snapshots with every field varied, missing readings included.
Snapshot randomSnapshot(std::mt19937_64& rng) {
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  auto pct = [&] { return std::uniform_real_distribution<double>(-5, 130)(rng); };
  const char* names[] = {
      "Intel Arc Pro B70",      "", "été GPU", "x", "a=b c", "\" pid=1 gpu=1 a\\",
      "tab\there \x1b[0m \\x41"};
  const auto last_name = static_cast<int64_t>(std::size(names)) - 1;
  const char* reasons[] = {"PL1", "PL2", "THERM", "VR_HOT", "PROCHOT"};
  Snapshot s;
  s.IntervalMS = pick(-1, 3) * 250;
  s.DeniedPIDs = pick(0, 3);
  for (int64_t i = 0, n = pick(0, 3); i < n; i++) {
    GPU g;
    g.Index = i;
    g.Name = names[pick(0, last_name)];
    g.PCI = pick(0, 4) ? "0000:0" + std::to_string(i) + ":00.0" : "";
    if (pick(0, 1)) g.Link = "Gen" + std::to_string(pick(1, 5)) + " x16";
    g.LinkGen = pick(0, 5), g.LinkWidth = pick(0, 16);
    g.Status = pick(0, 2) ? "clear" : "limited";
    if (pick(0, 3) == 0) g.Status = "";
    for (int64_t k = 0, m = pick(0, 3); k < m; k++) g.Reasons.push_back(reasons[pick(0, 4)]);
    g.UtilPct = pct(), g.MediaPct = pct(), g.VRAMPct = pct();
    g.Engine3DPct = pct(), g.EngineBLTPct = pct(), g.EngineCMPPct = pct();
    g.EngineVIDPct = pct(), g.EngineENHPct = pct();
    g.PowerMW = pick(-10, 300000), g.PkgPowerMW = pick(0, 250000), g.CapMW = pick(0, 300000);
    g.PeakMW = pick(INT64_MIN, INT64_MAX);
    g.EnergyMWh = static_cast<uint64_t>(pick(INT64_MIN, INT64_MAX));
    g.FanRPM = pick(-1, 4000);
    g.VRAMUsedBytes = static_cast<uint64_t>(pick(0, INT64_MAX));
    g.VRAMTotalBytes = static_cast<uint64_t>(pick(INT64_MIN, INT64_MAX));
    g.ClkGTMHz = pick(0, 2800), g.ClkGTReqMHz = pick(0, 2800);
    g.ClkMediaMHz = pick(0, 2000), g.ClkMediaReqMHz = pick(0, 2000);
    g.TempCoreMC = pick(-2, 2) * 30000 + pick(0, 1);
    g.TempVRAMMC = pick(-1, 1) * 50000, g.TempMemctlMC = pick(-1, 1) * 45000;
    g.TempPCIEMC = pick(-1, 1) * 40000 + 1, g.TempMaxMC = pick(0, 90000);
    g.TempCoreStale = pick(0, 1), g.TempPCIEStale = pick(0, 1);
    g.GDDRMaxMC = pick(-1, 1) * 60000, g.GDDRMinMC = pick(0, 50000);
    g.GDDRAvgMC = pick(0, 55000), g.GDDRHotCh = pick(0, 7), g.GDDRHotMC = pick(0, 60000);
    s.GPUs.push_back(g);
  }
  for (int64_t i = 0, n = pick(0, 2) ? pick(1, 3) : 0; i < n; i++) {
    Process p;
    p.PID = pick(1, 4'000'000), p.GPUIndex = pick(0, 2);
    p.VRAMBytes = static_cast<uint64_t>(pick(0, INT64_MAX));
    p.Engine3DPct = pct(), p.EngineBLTPct = pct(), p.EngineCMPPct = pct();
    p.EngineVIDPct = pct(), p.EngineENHPct = pct();
    p.Name = names[pick(0, last_name)];
    s.Processes.push_back(p);
  }
  return s;
}

TEST(RoundTrip, V2WriterAndReaderAgree) {
  std::mt19937_64 rng(20250601);
  for (int i = 0; i < 300; i++) {
    const bool root = i % 2 == 0;
    emit::Effects as_user;
    as_user.effectiveUID = [uid = root ? 0u : 1000u] { return uid; };
    Snapshot in = randomSnapshot(rng);
    base::StringWriter w;
    emit::Record(w, "v2", i + 1, 1750000000000 + i, in, as_user);
    Snapshot got = Parse(w.Text());
    Snapshot want = readBackOf(in, i + 1, 1750000000000 + i, root);
    ASSERT_EQ(got.GPUs.size(), want.GPUs.size()) << w.Text();
    for (auto& g : got.GPUs) g.Raw.clear();  // the token maps are checked elsewhere
    EXPECT_TRUE(got.Raw.count("units")) << w.Text();
    got.Raw.clear();
    ASSERT_EQ(got, want) << w.Text();
  }
}

// The reader undoes the writer's escapes: a name with quotes, backslashes or control
// characters comes back exactly, and cannot end early to forge items of its own.
TEST(RoundTrip, EscapedNamesComeBackExactly) {
  Snapshot in;
  GPU g;
  g.Name = "say \"hi\" pci=forged status=limited";
  g.Link = "a\\b\t\x1b[2J";
  g.PCI = "0000:03:00.0";
  in.GPUs.push_back(g);
  base::StringWriter w;
  emit::Record(w, "v2", 1, 1, in);
  Snapshot got = Parse(w.Text());
  ASSERT_EQ(got.GPUs.size(), 1u);
  EXPECT_EQ(got.GPUs[0].Name, g.Name);
  EXPECT_EQ(got.GPUs[0].Link, g.Link);
  EXPECT_EQ(got.GPUs[0].PCI, "0000:03:00.0");
  EXPECT_EQ(got.GPUs[0].Status, "clear");
}

}  // namespace
}  // namespace voltrim::snapshot
