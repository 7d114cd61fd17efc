// Records written by our own v2 writer read back with every field the format carries.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/writer.h"
#include "emit/emit.h"
#include "snapshot/parse.h"

namespace voltrim::snapshot {
namespace {

// A record as the v2 writer writes it from a snapshot, and what the reader gives back of it:
// the writer's rules (whole percents, missing readings as na, the status and its reasons, the
// denied count for a user only) seen from both sides.
struct LiteralCase {
  const char* name;
  bool root;
  Snapshot in;
  std::string record;
  Snapshot back;
};

Snapshot header(int64_t sample, uint64_t ts, int64_t cards, int64_t intervalMS) {
  Snapshot s;
  s.HeaderToken = "zentrel";
  s.Format = s.Version = "v2";
  s.Sample = sample, s.TSUnixMS = ts, s.DeclaredN = cards, s.IntervalMS = intervalMS;
  return s;
}

// A user's record: a limited card whose link, core and VRAM temperatures and GDDR are missing.
LiteralCase limitedCardOfAUser() {
  LiteralCase c{"a limited card with readings missing, as a user", false, {}, {}, {}};
  GPU g;
  g.Name = "été \"B70\"", g.PCI = "0000:03:00.0", g.LinkGen = 5, g.LinkWidth = 8;
  g.Status = "limited", g.Reasons = {"PL1", "THERM"};
  g.UtilPct = 37.5, g.MediaPct = 2.5;
  g.PowerMW = 41000, g.PkgPowerMW = 38000, g.CapMW = 230000, g.PeakMW = 120000;
  g.EnergyMWh = 77, g.FanRPM = -1;
  g.VRAMUsedBytes = 1ull << 30, g.VRAMTotalBytes = 32ull << 30, g.VRAMPct = 3.125;
  g.ClkGTMHz = 2400, g.ClkGTReqMHz = 2800, g.ClkMediaMHz = 1200, g.ClkMediaReqMHz = 1300;
  g.TempCoreStale = true, g.TempVRAMMC = -1, g.TempMemctlMC = 45000;
  g.TempPCIEMC = 40000, g.TempPCIEStale = true, g.TempMaxMC = 61000;
  g.GDDRMinMC = 5, g.GDDRAvgMC = 5, g.GDDRHotCh = 3;
  g.Engine3DPct = 12.5, g.EngineBLTPct = 0.4, g.EngineCMPPct = 99.6, g.EngineVIDPct = 50.5;
  g.EngineENHPct = 7;
  Process p;
  p.PID = 77, p.VRAMBytes = 4096, p.Engine3DPct = 3.5, p.EngineVIDPct = 0.5;
  p.EngineENHPct = 1.5, p.Name = "blender";
  c.in.GPUs = {g}, c.in.Processes = {p}, c.in.DeniedPIDs = 2;

  c.record =
      "zentrel plain v2 sample=7 ts_unix_ms=1750000000123\n"
      "cards=1 interval_ms=1000 units=raw\n"
      "\n"
      "gpu=0 name=\"été \\\"B70\\\"\" pci=0000:03:00.0 link=\"Gen5 x8\" status=limited\n"
      "util_pct=38 media_pct=2\n"
      "power_mw=41000 pkg_power_mw=38000 cap_mw=230000 peak_mw=120000 energy_mwh=77 fan_rpm=-1\n"
      "vram_used_bytes=1073741824 vram_total_bytes=34359738368 vram_pct=3\n"
      "clk_gt_mhz=2400 clk_gt_req_mhz=2800 clk_media_mhz=1200 clk_media_req_mhz=1300\n"
      "temp_core_mC=na temp_core_stale=na temp_vram_mC=na temp_memctl_mC=45000 "
      "temp_pcie_mC=40000 temp_pcie_stale=1 temp_max_mC=61000\n"
      "gddr_min_mC=na gddr_avg_mC=na gddr_max_mC=na gddr_hot_ch=na gddr_hot_mC=na\n"
      "engine_3d_pct=12 engine_blt_pct=0 engine_cmp_pct=100 engine_vid_pct=50 engine_enh_pct=7\n"
      "throttle=limited reasons=PL1,THERM\n"
      "\n"
      "processes:\n"
      "pid=77 gpu=0 vram_bytes=4096 engine_3d_pct=4 engine_blt_pct=0 engine_cmp_pct=0 "
      "engine_vid_pct=0 engine_enh_pct=2 name=\"blender\"\n"
      "denied_pids=2\n"
      "\n"
      "end_sample\n";

  c.back = header(7, 1750000000123, 1, 1000);
  GPU b;
  b.Name = g.Name, b.PCI = g.PCI, b.Link = "Gen5 x8";
  b.Status = b.Throttle = "limited", b.Reasons = {"PL1", "THERM"};
  b.UtilPct = 38, b.MediaPct = 2;
  b.PowerMW = 41000, b.PkgPowerMW = 38000, b.CapMW = 230000, b.PeakMW = 120000;
  b.EnergyMWh = 77, b.FanRPM = -1;
  b.VRAMUsedBytes = 1ull << 30, b.VRAMTotalBytes = 32ull << 30, b.VRAMPct = 3, b.VRAMKnown = true;
  b.ClkGTMHz = 2400, b.ClkGTReqMHz = 2800, b.ClkMediaMHz = 1200, b.ClkMediaReqMHz = 1300;
  b.TempMemctlMC = 45000, b.TempPCIEMC = 40000, b.TempPCIEStale = true, b.TempMaxMC = 61000;
  b.Engine3DPct = 12, b.EngineCMPPct = 100, b.EngineVIDPct = 50, b.EngineENHPct = 7;
  Process bp;
  bp.PID = 77, bp.VRAMBytes = 4096, bp.Engine3DPct = 4, bp.EngineENHPct = 2, bp.Name = "blender";
  c.back.GPUs = {b}, c.back.Processes = {bp}, c.back.DeniedPIDs = 2;
  return c;
}

// Root's record: a card with every reading whose status says nothing (clear, its reasons not
// written), and a denied count root does not show beside listed processes.
LiteralCase clearCardOfRoot() {
  LiteralCase c{"a clear card with every reading, as root", true, {}, {}, {}};
  GPU g;
  g.Index = 1, g.Name = "B70", g.Link = "Gen4 x16", g.LinkGen = 1;
  g.Reasons = {"PL2"}, g.UtilPct = 99.5, g.PowerMW = -10, g.VRAMPct = 100, g.VRAMKnown = true;
  g.TempCoreMC = 45000, g.TempVRAMMC = 50000, g.TempPCIEStale = true;
  g.GDDRMinMC = 40000, g.GDDRAvgMC = 45000, g.GDDRMaxMC = 52000, g.GDDRHotCh = 7;
  g.GDDRHotMC = 52000, g.GDDRChannels = {40000, 52000};
  Process p;
  p.PID = 4000000, p.GPUIndex = 1, p.Name = "a=b c";
  c.in.GPUs = {g}, c.in.Processes = {p}, c.in.DeniedPIDs = 3, c.in.IntervalMS = 250;

  c.record =
      "zentrel plain v2 sample=1 ts_unix_ms=1\n"
      "cards=1 interval_ms=250 units=raw\n"
      "\n"
      "gpu=1 name=\"B70\" pci= link=\"Gen4 x16\" status=clear\n"
      "util_pct=100 media_pct=0\n"
      "power_mw=-10 pkg_power_mw=0 cap_mw=0 peak_mw=0 energy_mwh=0 fan_rpm=0\n"
      "vram_used_bytes=0 vram_total_bytes=0 vram_pct=100\n"
      "clk_gt_mhz=0 clk_gt_req_mhz=0 clk_media_mhz=0 clk_media_req_mhz=0\n"
      "temp_core_mC=45000 temp_core_stale=0 temp_vram_mC=50000 temp_memctl_mC=na "
      "temp_pcie_mC=na temp_pcie_stale=na temp_max_mC=0\n"
      "gddr_min_mC=40000 gddr_avg_mC=45000 gddr_max_mC=52000 gddr_hot_ch=7 gddr_hot_mC=52000\n"
      "engine_3d_pct=0 engine_blt_pct=0 engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0\n"
      "throttle=clear reasons=none\n"
      "\n"
      "processes:\n"
      "pid=4000000 gpu=1 vram_bytes=0 engine_3d_pct=0 engine_blt_pct=0 engine_cmp_pct=0 "
      "engine_vid_pct=0 engine_enh_pct=0 name=\"a=b c\"\n"
      "\n"
      "end_sample\n";

  c.back = header(1, 1, 1, 250);
  GPU b;
  b.Index = 1, b.Name = "B70", b.Link = "Gen4 x16", b.Status = b.Throttle = "clear";
  b.UtilPct = 100, b.PowerMW = -10, b.VRAMPct = 100, b.VRAMKnown = true;
  b.TempCoreMC = 45000, b.GT0Awake = true, b.TempVRAMMC = 50000;
  b.GDDRMinMC = 40000, b.GDDRAvgMC = 45000, b.GDDRMaxMC = 52000, b.GDDRHotCh = 7;
  b.GDDRHotMC = 52000;
  c.back.GPUs = {b}, c.back.Processes = {p};
  return c;
}

// No card and no process listed: none visible, and the denied count whoever reads.
LiteralCase nothingListed() {
  LiteralCase c{"nothing listed, as root", true, {}, {}, {}};
  c.in.DeniedPIDs = 3;
  c.record =
      "zentrel plain v2 sample=2 ts_unix_ms=5\n"
      "cards=0 interval_ms=1000 units=raw\n"
      "\n"
      "processes:\n"
      "none_visible=1 denied_pids=3\n"
      "\n"
      "end_sample\n";
  c.back = header(2, 5, 0, 1000);
  c.back.NoneVisible = true, c.back.DeniedPIDs = 3;
  return c;
}

TEST(RoundTrip, LiteralRecords) {
  for (const LiteralCase& c : {limitedCardOfAUser(), clearCardOfRoot(), nothingListed()}) {
    emit::Effects fx;
    fx.effectiveUID = [root = c.root] { return root ? 0u : 1000u; };
    base::StringWriter w;
    emit::Record(w, "v2", c.back.Sample, static_cast<int64_t>(c.back.TSUnixMS), c.in, fx);
    EXPECT_EQ(w.Text(), c.record) << c.name;
    Snapshot got = Parse(c.record);
    for (auto& g : got.GPUs) g.Raw.clear();  // the token maps are checked elsewhere
    got.Raw.clear();
    EXPECT_EQ(got, c.back) << c.name;
  }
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

// Whatever the writer writes, the reader gives back all of it: the record read back is written
// again byte for byte, for snapshots with every field varied and readings missing.
TEST(RoundTrip, WhatIsReadBackIsWrittenAgainTheSame) {
  std::mt19937_64 rng(20250601);
  for (int i = 0; i < 300; i++) {
    emit::Effects fx;
    fx.effectiveUID = [uid = i % 2 == 0 ? 0u : 1000u] { return uid; };
    const Snapshot in = randomSnapshot(rng);
    base::StringWriter first, again;
    emit::Record(first, "v2", i + 1, 1750000000000 + i, in, fx);
    const Snapshot back = Parse(first.Text());
    ASSERT_EQ(back.GPUs.size(), in.GPUs.size()) << first.Text();
    ASSERT_EQ(back.Processes.size(), in.Processes.size()) << first.Text();
    emit::Record(again, "v2", back.Sample, static_cast<int64_t>(back.TSUnixMS), back, fx);
    ASSERT_EQ(again.Text(), first.Text());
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
