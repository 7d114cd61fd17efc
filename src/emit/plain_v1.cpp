// The v1 record: scaled to watts, whole degrees, K/M/G sizes and whole percent.
#include <cstdint>
#include <string_view>

#include "emit/format.h"
#include "emit/line_writer.h"
#include "emit/writers.h"

namespace voltrim::emit {

namespace {

double thousandths(int64_t v) { return static_cast<double>(v) / 1000.0; }

void clockLineV1(LineWriter& line, const snapshot::GPU& g) {
  // A parked domain reports 0 MHz; v1 names the idle state instead.
  if (g.ClkGTMHz > 0) {
    line.s("clk_gt=").d(g.ClkGTMHz);
  } else {
    line.s("clk_gt=rc6");
  }
  line.s(" clk_gt_req=").d(g.ClkGTReqMHz);
  if (g.ClkMediaMHz > 0) {
    line.s(" clk_media=").d(g.ClkMediaMHz);
  } else {
    line.s(" clk_media=rc6");
  }
  line.s(" clk_media_req=").d(g.ClkMediaReqMHz).end();
}

void gddrLineV1(LineWriter& line, const snapshot::GPU& g) {
  if (!hasGDDR(g)) {
    line.s("gddr_min=na gddr_avg=na gddr_max=na gddr_hot_ch=na").end();
    return;
  }
  line.s("gddr_min=").d(g.GDDRMinMC / 1000).s(" gddr_avg=").d(g.GDDRAvgMC / 1000);
  line.s(" gddr_max=").d(g.GDDRMaxMC / 1000).s(" gddr_hot_ch=").d(g.GDDRHotCh).end();
}

void cardV1(LineWriter& line, const snapshot::GPU& g) {
  line.s("\ngpu=").d(g.Index).s(" name=").q(g.Name).s(" pci=").v(g.PCI);
  line.s(" link=").q(linkStr(g)).s(" status=").s(statusStr(g)).end();
  line.s("util_pct=").f0(g.UtilPct).s(" media_pct=").f0(g.MediaPct).end();
  line.s("power_w=").f0(thousandths(g.PowerMW)).s(" pkg_w=").f0(thousandths(g.PkgPowerMW));
  line.s(" cap_w=").f0(thousandths(g.CapMW)).s(" peak_w=").f0(thousandths(g.PeakMW));
  line.s(" fan_rpm=").d(g.FanRPM).s(" wh=").f1(static_cast<double>(g.EnergyMWh) / 1000.0).end();
  line.s("vram_used=").s(humanBytesV1(g.VRAMUsedBytes));
  line.s(" vram_total=").s(humanBytesV1(g.VRAMTotalBytes)).s(" vram_pct=").f0(g.VRAMPct).end();
  clockLineV1(line, g);
  line.s("temp_core=").s(degC(g.TempCoreMC, g.TempCoreStale));
  line.s(" temp_vram=").s(degC(g.TempVRAMMC, false));
  line.s(" temp_memctl=").s(degC(g.TempMemctlMC, false));
  line.s(" temp_pcie=").s(degC(g.TempPCIEMC, g.TempPCIEStale));
  line.s(" temp_max=").d(g.TempMaxMC / 1000).end();
  gddrLineV1(line, g);
  const char* sep = "";
  for (const auto& e : snapshot::kEngines) {
    line.s(sep).s("engines_").s(e.Label).s("=").f0(g.*e.Card);
    sep = " ";
  }
  line.end();
  emitThrottleLine(line, g);
}

void processV1(LineWriter& line, const snapshot::Process& p) {
  line.s("pid=").d(p.PID).s(" gpu=").d(p.GPUIndex).s(" vram=").s(humanBytesV1(p.VRAMBytes));
  for (const auto& e : snapshot::kEngines) line.s(" eng_").s(e.Label).s("=").f0(p.*e.Proc);
  line.s(" name=").q(p.Name).end();
}

}  // namespace

void emitV1(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
            bool root) {
  LineWriter line(w);
  line.s(snapshot::kHeaderToken).s(" plain v1 sample=").d(sample);
  line.s(" ts_unix_ms=").d(tsUnixMS).end();
  line.s("cards=").d(static_cast<int64_t>(snap.GPUs.size()));
  line.s(" interval_ms=").d(intervalMS(snap)).end();
  for (const auto& g : snap.GPUs) cardV1(line, g);
  line.s("\nprocesses:").end();
  for (const auto& p : snap.Processes) processV1(line, p);
  emitProcessTail(line, snap, root);
  line.s("\nend_sample").end();
}

}  // namespace voltrim::emit
