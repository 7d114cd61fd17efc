// The v2 record: every quantity in the snapshot's own unit, missing temperatures as na.
#include <cstdint>

#include "emit/format.h"
#include "emit/line_writer.h"
#include "emit/writers.h"

namespace voltrim::emit {

namespace {

int64_t flag(bool b) { return b ? 1 : 0; }

void tempLineV2(LineWriter& line, const snapshot::GPU& g) {
  // The stale flag means nothing without a reading, so it is na together with the value.
  line.s("temp_core_mC=");
  if (g.TempCoreMC > 0) {
    line.d(g.TempCoreMC).s(" temp_core_stale=").d(flag(g.TempCoreStale));
  } else {
    line.s("na temp_core_stale=na");
  }
  line.s(" temp_vram_mC=").s(naOrInt(g.TempVRAMMC));
  line.s(" temp_memctl_mC=").s(naOrInt(g.TempMemctlMC));
  line.s(" temp_pcie_mC=");
  if (g.TempPCIEMC > 0) {
    line.d(g.TempPCIEMC).s(" temp_pcie_stale=").d(flag(g.TempPCIEStale));
  } else {
    line.s("na temp_pcie_stale=na");
  }
  line.s(" temp_max_mC=").d(g.TempMaxMC).end();
}

void gddrLineV2(LineWriter& line, const snapshot::GPU& g) {
  if (!hasGDDR(g)) {
    line.s("gddr_min_mC=na gddr_avg_mC=na gddr_max_mC=na gddr_hot_ch=na gddr_hot_mC=na").end();
    return;
  }
  line.s("gddr_min_mC=").d(g.GDDRMinMC).s(" gddr_avg_mC=").d(g.GDDRAvgMC);
  line.s(" gddr_max_mC=").d(g.GDDRMaxMC).s(" gddr_hot_ch=").d(g.GDDRHotCh);
  line.s(" gddr_hot_mC=").d(g.GDDRHotMC).end();
}

void cardV2(LineWriter& line, const snapshot::GPU& g) {
  line.s("\ngpu=").d(g.Index).s(" name=").q(g.Name).s(" pci=").v(g.PCI);
  line.s(" link=").q(linkStr(g)).s(" status=").s(statusStr(g)).end();
  line.s("util_pct=").f0(g.UtilPct).s(" media_pct=").f0(g.MediaPct).end();
  line.s("power_mw=").d(g.PowerMW).s(" pkg_power_mw=").d(g.PkgPowerMW);
  line.s(" cap_mw=").d(g.CapMW).s(" peak_mw=").d(g.PeakMW);
  line.s(" energy_mwh=").u(g.EnergyMWh).s(" fan_rpm=").d(g.FanRPM).end();
  line.s("vram_used_bytes=").u(g.VRAMUsedBytes).s(" vram_total_bytes=").u(g.VRAMTotalBytes);
  line.s(" vram_pct=").f0(g.VRAMPct).end();
  line.s("clk_gt_mhz=").d(g.ClkGTMHz).s(" clk_gt_req_mhz=").d(g.ClkGTReqMHz);
  line.s(" clk_media_mhz=").d(g.ClkMediaMHz).s(" clk_media_req_mhz=").d(g.ClkMediaReqMHz).end();
  tempLineV2(line, g);
  gddrLineV2(line, g);
  const char* sep = "";
  for (const auto& e : snapshot::kEngines) {
    line.s(sep).s(e.Key).s("=").f0(g.*e.Card);
    sep = " ";
  }
  line.end();
  emitThrottleLine(line, g);
}

void processV2(LineWriter& line, const snapshot::Process& p) {
  line.s("pid=").d(p.PID).s(" gpu=").d(p.GPUIndex).s(" vram_bytes=").u(p.VRAMBytes);
  for (const auto& e : snapshot::kEngines) line.s(" ").s(e.Key).s("=").f0(p.*e.Proc);
  line.s(" name=").q(p.Name).end();
}

}  // namespace

void emitV2(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
            bool root) {
  LineWriter line(w);
  line.s(snapshot::kHeaderToken).s(" plain v2 sample=").d(sample);
  line.s(" ts_unix_ms=").d(tsUnixMS).end();
  line.s("cards=").d(static_cast<int64_t>(snap.GPUs.size()));
  line.s(" interval_ms=").d(intervalMS(snap)).s(" units=raw").end();
  for (const auto& g : snap.GPUs) cardV2(line, g);
  line.s("\nprocesses:").end();
  for (const auto& p : snap.Processes) processV2(line, p);
  emitProcessTail(line, snap, root);
  line.s("\nend_sample").end();
}

}  // namespace voltrim::emit
