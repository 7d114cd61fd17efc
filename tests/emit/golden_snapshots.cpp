#include "golden_snapshots.h"

#include "fixtures/records.h"
#include "snapshot/parse.h"

namespace voltrim::emit::testdata {

using snapshot::GPU;
using snapshot::Process;
using snapshot::Snapshot;

namespace {

// The full card, busy and throttled with a reason the exposition does not list, both sensors
// stale, the GT asleep, values that sit on rounding and truncation edges.
GPU busyStaleCard() {
  GPU g = fixtures::fullCard(0);
  g.Status = "limited";
  g.Throttle = "limited";
  g.Reasons = {"PL1", "THERM", "ODD"};
  g.UtilPct = 37.5;
  g.MediaPct = 36.5;
  g.PowerMW = 45500;
  g.PkgPowerMW = 44500;
  g.CapMW = 230000;
  g.PeakMW = 231200;
  g.EnergyMWh = 5321712;
  g.FanRPM = 2210;
  g.Raw = {{"fan_rpm", "2210"}};
  g.VRAMUsedBytes = 1073741823;
  g.VRAMPct = 3.125;
  g.ClkGTMHz = 2100;
  g.ClkMediaMHz = 1200;
  g.ClkMediaReqMHz = 1300;
  g.TempCoreMC = 61999;
  g.TempCoreStale = true;
  g.TempVRAMMC = 58000;
  g.TempMemctlMC = 999;
  g.TempPCIEMC = 49000;
  g.TempPCIEStale = true;
  g.TempMaxMC = 61999;
  g.GDDRMinMC = 54000;
  g.GDDRAvgMC = 57500;
  g.GDDRMaxMC = 62999;
  g.GDDRHotCh = 2;
  g.GDDRHotMC = 62999;
  g.GDDRChannels = {54000, 0, 62999, 56000};
  g.GT0Awake = false;
  g.Engine3DPct = 35.5;
  g.EngineBLTPct = 0;
  g.EngineCMPPct = 2.5;
  g.EngineVIDPct = 0.5;
  g.EngineENHPct = 100;
  return g;
}

// Nothing could be read: empty link text, no temperatures (one negative), GDDR summary
// figures without a maximum, parked clocks, a fan marked na, limited without reasons.
GPU nothingReadCard() {
  GPU g;
  g.Index = 1;
  g.Name = "Intel Arc Pro B70";
  g.PCI = "0000:04:00.0";
  g.LinkGen = 4;
  g.LinkWidth = 8;
  g.Status = "limited";
  g.ClkGTReqMHz = 300;
  g.TempCoreStale = true;
  g.TempVRAMMC = -5;
  g.GDDRMinMC = 40000;
  g.GDDRAvgMC = 41000;
  g.GDDRHotCh = 3;
  g.GDDRChannels = {0, 0};
  g.GT0Awake = true;
  g.Raw = {{"fan_rpm", "na"}};
  return g;
}

// Text that needs escaping, a status that is not exactly "limited" but has reasons, an
// energy total beyond the signed range, a fan that truly reads 0, one-millidegree readings.
GPU awkwardCard() {
  GPU g;
  g.Index = 2;
  g.Name = "B70 \"lab\" \\ \t\n\xff";
  g.PCI = "0000:05:00.0";
  g.Link = "Gen4 x4";
  g.Status = "Limited";
  g.Reasons = {"PL1"};
  g.EnergyMWh = 18446744073709551615ULL;
  g.Raw = {{"fan_rpm", "0"}};
  g.TempCoreMC = 1;
  g.TempPCIEStale = true;
  g.TempMaxMC = 1;
  g.GDDRMinMC = 1000;
  g.GDDRAvgMC = 1000;
  g.GDDRMaxMC = 1000;
  g.GDDRHotCh = 0;
  g.GDDRHotMC = 1000;
  g.GDDRChannels = {-1, 1000};
  g.GT0Awake = true;
  return g;
}

Process process(int64_t pid, int64_t gpu, uint64_t vram, std::string name) {
  Process p;
  p.PID = pid;
  p.GPUIndex = gpu;
  p.VRAMBytes = vram;
  p.Name = std::move(name);
  return p;
}

}  // namespace

Snapshot fullSnapshot() {
  Snapshot s;
  s.Sample = 42;  // the writers take the sample number and time stamp as arguments instead
  s.TSUnixMS = 7;
  s.IntervalMS = 250;
  s.GPUs = {busyStaleCard(), nothingReadCard(), awkwardCard()};
  // Energy split with a learned idle power and two counter resets; split before the idle
  // power is known (all of it unattributed); not split at all.
  s.GPUs[0].Energy = {true, 4'150'008, 3'150'000, 1'000'001, 7, 31'500, 2};
  s.GPUs[1].Energy = {true, 90'000'000, 0, 0, 90'000'000, -1, 0};
  Process worker = process(812, 0, 536870912, "gpu-worker");
  worker.Engine3DPct = 35.5;
  worker.EngineBLTPct = 0.5;
  worker.EngineCMPPct = 2;
  worker.EngineVIDPct = 150;
  worker.UID = 1000;
  worker.User = "alice";
  worker.Cmdline = "/usr/bin/gpu-worker --model /srv/m.gguf";
  worker.Unit =
      "cri-containerd-4f1c0e2d9b8a7c6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e.scope";
  worker.Container = "4f1c0e2d9b8a";
  worker.PodUID = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";
  worker.StartTicks = 900;
  worker.EnergyUJ = 1'000'000;
  Process numeric = process(9001, 2, 1023, "say \"hi\" \\ path");
  numeric.UID = 4242;
  numeric.User = "4242";  // no name in the user database
  numeric.Unit = "session-3.scope";
  s.Host = "gpu-node-7";
  s.Processes = {worker, numeric, process(77, 1, 1073741824, "tab\tand\nnewline"),
                 process(78, 0, 0, "bad\xff\xfe utf8 \xc3\xbc")};
  s.Processes[2].EnergyUJ = 0;
  s.Processes[3].EnergyUJ = 1;
  s.DeniedPIDs = 3;
  s.Errs = {"never written"};
  return s;
}

Snapshot emptySnapshot() {
  Snapshot s;
  s.IntervalMS = -1;
  s.DeniedPIDs = 2;
  return s;
}

Snapshot hostileSnapshot() {
  GPU g;
  g.Name = "B70 \x1b[31mred\x1b[0m\a";
  g.PCI = "0000:03:00.0 status=clear gpu=9\r";
  g.Link = "Gen5 x16\x1b[2J";
  g.Status = "limited";
  g.Reasons = {"PL1", "THERM fake=1\x1b"};
  g.TempCoreMC = 50000;
  Snapshot s;
  s.IntervalMS = 1000;
  s.GPUs = {g};
  s.Processes = {process(4242, 0, 4096, std::string("\x1b]52;c;aGk=\a\rx\0y\x7f\xc2\x9b", 19))};
  Process& p = s.Processes.front();
  p.UID = 0;
  p.User = "r\x1b[8moot";
  p.Cmdline = std::string("sh -c \x1b]0;pwned\a\r\n\xff\xfe\0x", 22);
  p.Unit = "evil\\x2d.service";
  s.Host = "host\x1b[2J\n";
  return s;
}

Snapshot impossibleSnapshot() {
  return snapshot::Parse(R"(zentrel plain v2 sample=1 ts_unix_ms=1
cards=2 interval_ms=1000 units=raw

gpu=-1 name="replayed" pci=0000:03:00.0 link="Gen5 x16" status=limited
util_pct=nan media_pct=inf
power_mw=-5 pkg_power_mw=0 cap_mw=0 peak_mw=0 energy_mwh=0 fan_rpm=-1
vram_used_bytes=1 vram_total_bytes=2 vram_pct=-inf
clk_gt_mhz=-1 clk_gt_req_mhz=0 clk_media_mhz=0 clk_media_req_mhz=0
temp_core_mC=-5 temp_core_stale=1 temp_vram_mC=na temp_memctl_mC=na temp_pcie_mC=na temp_pcie_stale=na temp_max_mC=-3
gddr_min_mC=-1 gddr_avg_mC=0 gddr_max_mC=50000 gddr_hot_ch=-2 gddr_hot_mC=50000
engine_3d_pct=NaN engine_blt_pct=1e300 engine_cmp_pct=-7 engine_vid_pct=-infinity engine_enh_pct=1e999
throttle=limited reasons=PL1

gpu=-9223372036854775808 name="lowest" pci= link="" status=clear

processes:
pid=0 gpu=-1 vram_bytes=0 engine_3d_pct=nan engine_blt_pct=inf engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0 name="zero"
pid=-7 gpu=-9223372036854775808 vram_bytes=18446744073709551615 engine_3d_pct=-nan engine_blt_pct=0 engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0 name="negative"
denied_pids=-4

end_sample
)");
}

Snapshot exampleV1Snapshot() {
  GPU g;
  g.Name = "Intel Arc Pro B70";
  g.PCI = "0000:03:00.0";
  g.Link = "Gen5 x16";
  g.LinkGen = 5;
  g.LinkWidth = 16;
  g.Status = "clear";
  g.UtilPct = 37;
  g.PowerMW = 118000;
  g.PkgPowerMW = 96000;
  g.CapMW = 230000;
  g.PeakMW = 141000;
  g.FanRPM = 1420;
  g.Raw = {{"fan_rpm", "1420"}};
  g.EnergyMWh = 532700;
  g.VRAMUsedBytes = 3650722202ULL;    // 3.4 GiB
  g.VRAMTotalBytes = 34252364186ULL;  // 31.9 GiB
  g.VRAMPct = 10.66;
  g.VRAMKnown = true;
  g.ClkGTMHz = 2400;
  g.ClkGTReqMHz = 2400;
  g.TempCoreMC = 61000;
  g.TempVRAMMC = 58000;
  g.TempMemctlMC = 55000;
  g.TempPCIEMC = 49000;
  g.TempMaxMC = 61000;
  g.GDDRMinMC = 54000;
  g.GDDRAvgMC = 57000;
  g.GDDRMaxMC = 62000;
  g.GDDRHotCh = 5;
  g.GDDRHotMC = 62000;
  g.GDDRChannels = {54000, 55000, 56000, 57000, 58000, 62000, 57000, 56000};
  g.GT0Awake = true;
  g.Engine3DPct = 35;
  g.EngineCMPPct = 2;
  // An hour since voltrim started: 28 W of idle, most of the rest for the processes, those
  // that ended included.
  g.Energy = {true, 412'322'568'000, 100'800'000'000, 298'120'456'789, 13'402'111'211, 28'000, 0};
  Process p = process(812, 0, 536870912, "gpu-worker");
  p.Engine3DPct = 35;
  p.EngineCMPPct = 2;
  p.UID = 1000;
  p.User = "alice";
  p.Cmdline = "gpu-worker --device 0";
  p.Unit = "gpu-worker.service";
  p.EnergyUJ = 240'512'000'000;
  Snapshot s;
  s.Host = "gpu-node-1";
  s.IntervalMS = 1000;
  s.GPUs = {g};
  s.Processes = {p};
  s.DeniedPIDs = 2;
  return s;
}

Snapshot exampleV2Snapshot() {
  GPU g;
  g.Name = "Intel Arc Pro B70";
  g.PCI = "0000:03:00.0";
  g.Link = "Gen5 x16";
  g.Status = "limited";
  g.Reasons = {"PL1"};
  g.UtilPct = 98.2;
  g.PowerMW = 229800;
  g.PkgPowerMW = 201400;
  g.CapMW = 230000;
  g.PeakMW = 231200;
  g.EnergyMWh = 5321712;
  g.FanRPM = 2210;
  g.VRAMUsedBytes = 8589934592ULL;
  g.VRAMTotalBytes = 34359738368ULL;
  g.VRAMPct = 25;
  g.ClkGTMHz = 2100;
  g.ClkGTReqMHz = 2400;
  g.TempCoreMC = 78000;
  g.TempPCIEStale = true;  // no reading, so the flag is not shown
  g.TempMaxMC = 78000;
  g.Engine3DPct = 97.4;
  g.EngineCMPPct = 12;
  Snapshot s;
  s.IntervalMS = 1000;
  s.GPUs = {g};
  s.DeniedPIDs = 1;
  return s;
}

std::vector<GoldenCase> goldenCases() {
  return {
      {"full_user", fullSnapshot(), 1000, {"v1", "v2", "prom", "json"}},
      {"full_root", fullSnapshot(), 0, {"v1", "v2"}},  // the exposition and JSON ignore the user
      {"empty_root", emptySnapshot(), 0, {"v1", "v2", "prom", "json"}},
      {"hostile", hostileSnapshot(), 1000, {"v1", "v2", "prom", "json"}},
      {"impossible", impossibleSnapshot(), 1000, {"json"}},
  };
}

}  // namespace voltrim::emit::testdata
