// The JSON Lines record: one object per sample on one line, with the content, units and key
// names of v2, cards and processes as arrays, and null where v2 writes na or a made-up 0.
// Values no collector gives but any v2 text can (a replayed capture): a percentage that is
// not a number, a negative index, PID, channel or count, are null too, so that every record
// keeps to the published schema.
#include <rapidjson/allocators.h>
#include <rapidjson/encodings.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emit/format.h"
#include "emit/writers.h"

namespace voltrim::emit {

namespace {

using snapshot::GPU;
using snapshot::Process;

// RapidJSON's output stream: a buffer on the stack, handed to the writer when full and at the
// end of the record, so a record costs no heap memory and mostly a single write.
class ChunkStream {
 public:
  using Ch = char;
  explicit ChunkStream(base::Writer& w) : w_(w) {}
  void Put(char c) {
    if (used_ == sizeof buf_) Finish();
    buf_[used_++] = c;
  }
  void Flush() {}  // RapidJSON's call at the end of the object: the record's LF is still to come
  void Finish() {
    w_.Write(std::string_view(buf_, used_));
    used_ = 0;
  }

 private:
  base::Writer& w_;
  char buf_[16384];
  size_t used_ = 0;
};

// The writer's nesting stack lives in a small buffer on the stack too.
using StackAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using Writer = rapidjson::Writer<ChunkStream, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;

class JsonRecord {
 public:
  explicit JsonRecord(ChunkStream& out) : alloc_(stack_, sizeof stack_), w_(out, &alloc_) {}

  void record(int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap) {
    w_.StartObject();
    key("version").Int(kJSONVersion);
    textOrNull("host", snap.Host);
    key("sample").Int64(sample);
    key("ts_unix_ms").Int64(tsUnixMS);
    key("interval_ms").Int64(intervalMS(snap));
    key("cards").StartArray();
    for (const auto& g : snap.GPUs) card(g);
    w_.EndArray();
    key("processes").StartArray();
    for (const auto& p : snap.Processes) process(p);
    w_.EndArray();
    intOrNull("denied_pids", snap.DeniedPIDs >= 0, snap.DeniedPIDs);
    w_.EndObject();
  }

 private:
  Writer& key(std::string_view k) {
    w_.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    return w_;
  }
  void text(std::string_view k, std::string_view v) {
    const std::string_view clean = cleanText(v, scratch_);
    key(k).String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
  }
  // Empty text is none that was read.
  void textOrNull(std::string_view k, std::string_view v) {
    if (v.empty()) {
      key(k).Null();
    } else {
      text(k, v);
    }
  }
  // A whole percent, rounded as v2's %.0f rounds (halves to even). NaN stands for no reading;
  // an infinity, or a value beyond any integer a reader keeps, is none either.
  void pct(std::string_view k, double v) {
    const double r = std::nearbyint(v);
    const bool whole = std::fabs(r) < 9.2e18;  // false for NaN and the infinities too
    intOrNull(k, whole, whole ? static_cast<int64_t>(r) : 0);
  }
  void intOrNull(std::string_view k, bool known, int64_t v) {
    if (known) {
      key(k).Int64(v);
    } else {
      key(k).Null();
    }
  }
  void uintOrNull(std::string_view k, bool known, uint64_t v) {
    if (known) {
      key(k).Uint64(v);
    } else {
      key(k).Null();
    }
  }
  void flagOrNull(std::string_view k, bool known, bool v) {
    if (known) {
      key(k).Bool(v);
    } else {
      key(k).Null();
    }
  }
  // A temperature: 0 or below is no reading, as v2's na.
  void reading(std::string_view k, int64_t v) { intOrNull(k, v > 0, v); }

  void card(const GPU& g) {
    w_.StartObject();
    intOrNull("gpu", g.Index >= 0, g.Index);
    text("name", g.Name);
    text("pci", g.PCI);
    text("link", linkStr(g));
    text("status", statusStr(g));
    pct("util_pct", g.UtilPct);
    pct("media_pct", g.MediaPct);
    key("power_mw").Int64(g.PowerMW);
    key("pkg_power_mw").Int64(g.PkgPowerMW);
    key("cap_mw").Int64(g.CapMW);
    key("peak_mw").Int64(g.PeakMW);
    key("energy_mwh").Uint64(g.EnergyMWh);
    intOrNull("fan_rpm", g.Has("fan_rpm"), g.FanRPM);
    uintOrNull("vram_used_bytes", g.VRAMKnown, g.VRAMUsedBytes);
    uintOrNull("vram_total_bytes", g.VRAMKnown, g.VRAMTotalBytes);
    pct("vram_pct", g.VRAMKnown ? g.VRAMPct : std::nan(""));
    key("clk_gt_mhz").Int64(g.ClkGTMHz);
    key("clk_gt_req_mhz").Int64(g.ClkGTReqMHz);
    key("clk_media_mhz").Int64(g.ClkMediaMHz);
    key("clk_media_req_mhz").Int64(g.ClkMediaReqMHz);
    temperatures(g);
    for (const auto& e : snapshot::kEngines) pct(e.Key, g.*e.Card);
    key("reasons").StartArray();
    if (g.Limited()) {
      for (const auto& r : g.Reasons) {
        const std::string_view clean = cleanText(r, scratch_);
        w_.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
      }
    }
    w_.EndArray();
    energy(g.Energy);
    w_.EndObject();
  }

  // The card's energy since the collector started, split (docs/energy.md); null where the
  // source keeps no account.
  void energy(const snapshot::EnergySplit& e) {
    joules("energy_since_start_j", e.Known, e.TotalUJ);
    joules("energy_idle_j", e.Known, e.IdleUJ);
    joules("energy_processes_j", e.Known, e.ProcessesUJ);
    joules("energy_unattributed_j", e.Known, e.UnattributedUJ);
    scaled("idle_watts", e.Known && e.IdleMW >= 0, static_cast<uint64_t>(e.IdleMW), 3);
    intOrNull("energy_resets", e.Known, e.Resets);
  }
  void joules(std::string_view k, bool known, uint64_t uj) { scaled(k, known, uj, 6); }
  // A decimal number written exactly from whole small units, so that sums hold to the unit.
  void scaled(std::string_view k, bool known, uint64_t units, int decimals) {
    if (!known) {
      key(k).Null();
      return;
    }
    number_.clear();
    appendScaled(number_, units, decimals);
    key(k).RawValue(number_.data(), number_.size(), rapidjson::kNumberType);
  }

  void temperatures(const GPU& g) {
    reading("temp_core_mC", g.TempCoreMC);
    flagOrNull("temp_core_stale", g.TempCoreMC > 0, g.TempCoreStale);
    reading("temp_vram_mC", g.TempVRAMMC);
    reading("temp_memctl_mC", g.TempMemctlMC);
    reading("temp_pcie_mC", g.TempPCIEMC);
    flagOrNull("temp_pcie_stale", g.TempPCIEMC > 0, g.TempPCIEStale);
    reading("temp_max_mC", g.TempMaxMC);
    const bool gddr = hasGDDR(g);
    intOrNull("gddr_min_mC", gddr, g.GDDRMinMC);
    intOrNull("gddr_avg_mC", gddr, g.GDDRAvgMC);
    intOrNull("gddr_max_mC", gddr, g.GDDRMaxMC);
    intOrNull("gddr_hot_ch", gddr && g.GDDRHotCh >= 0, g.GDDRHotCh);
    intOrNull("gddr_hot_mC", gddr, g.GDDRHotMC);
  }

  void process(const Process& p) {
    w_.StartObject();
    intOrNull("pid", p.PID > 0, p.PID);
    intOrNull("gpu", p.GPUIndex >= 0, p.GPUIndex);
    key("vram_bytes").Uint64(p.VRAMBytes);
    for (const auto& e : snapshot::kEngines) pct(e.Key, p.*e.Proc);
    text("name", p.Name);
    textOrNull("user", p.User);
    intOrNull("uid", p.UID >= 0, p.UID);
    textOrNull("cmdline", p.Cmdline);
    textOrNull("unit", p.Unit);
    textOrNull("container", p.Container);
    textOrNull("pod_uid", p.PodUID);
    joules("energy_j", p.EnergyUJ >= 0, static_cast<uint64_t>(p.EnergyUJ));
    w_.EndObject();
  }

  // Room for the nesting of a record (object, array, object) many times over.
  alignas(std::max_align_t) char stack_[1024];
  StackAllocator alloc_;
  Writer w_;
  std::string scratch_;  // used only for text that needs replacements
  std::string number_;   // a number written exactly
};

}  // namespace

void emitJSON(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap) {
  ChunkStream out(w);
  JsonRecord(out).record(sample, tsUnixMS, snap);
  out.Put('\n');
  out.Finish();
}

}  // namespace voltrim::emit
