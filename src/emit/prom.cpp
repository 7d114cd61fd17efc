// The exposition in the Prometheus text format: 25 gauge families, family-major, one sample
// line per card, per card and label value, or per process.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "emit/format.h"
#include "emit/line_writer.h"
#include "emit/writers.h"

namespace voltrim::emit {

namespace {

using snapshot::GPU;

// Appends a card's value text; false skips the card in that family.
using CardValue = bool (*)(const GPU&, std::string&);

struct CardFamily {
  std::string_view name;
  std::string_view help;
  CardValue value;
};

bool pct(double v, std::string& out) {
  base::AppendFixed(out, v, 0);
  return true;
}
bool num(int64_t v, std::string& out) {
  base::AppendInt(out, v);
  return true;
}
bool unum(uint64_t v, std::string& out) {
  base::AppendUint(out, v);
  return true;
}

constexpr CardFamily kCardFamilies[] = {
    {"b70_gpu_utilization_percent", "Whole-GPU utilization from C6 residency.",
     [](const GPU& g, std::string& o) { return pct(g.UtilPct, o); }},
    {"b70_gpu_media_utilization_percent", "Media GT utilization.",
     [](const GPU& g, std::string& o) { return pct(g.MediaPct, o); }},
    {"b70_gpu_power_milliwatts", "Card power draw.",
     [](const GPU& g, std::string& o) { return num(g.PowerMW, o); }},
    {"b70_gpu_package_power_milliwatts", "Package-rail power draw.",
     [](const GPU& g, std::string& o) { return num(g.PkgPowerMW, o); }},
    {"b70_gpu_power_cap_milliwatts", "Configured power cap.",
     [](const GPU& g, std::string& o) { return num(g.CapMW, o); }},
    {"b70_gpu_power_peak_milliwatts", "Session peak power.",
     [](const GPU& g, std::string& o) { return num(g.PeakMW, o); }},
    {"b70_gpu_energy_milliwatt_hours", "Lifetime energy odometer.",
     [](const GPU& g, std::string& o) { return unum(g.EnergyMWh, o); }},
    // Without a fan reading the sample is left out rather than reported as 0 rpm.
    {"b70_gpu_fan_rpm", "Fan speed.",
     [](const GPU& g, std::string& o) { return g.Has("fan_rpm") && num(g.FanRPM, o); }},
    {"b70_gpu_vram_used_bytes", "VRAM in use.",
     [](const GPU& g, std::string& o) { return unum(g.VRAMUsedBytes, o); }},
    {"b70_gpu_vram_total_bytes", "VRAM total.",
     [](const GPU& g, std::string& o) { return unum(g.VRAMTotalBytes, o); }},
    {"b70_gpu_vram_used_percent", "VRAM pressure.",
     [](const GPU& g, std::string& o) { return pct(g.VRAMPct, o); }},
};

constexpr CardFamily kLinkFamilies[] = {
    {"b70_gpu_pcie_link_generation", "Host PCIe link generation.",
     [](const GPU& g, std::string& o) { return num(g.LinkGen, o); }},
    {"b70_gpu_pcie_link_width", "Host PCIe link width (lanes).",
     [](const GPU& g, std::string& o) { return num(g.LinkWidth, o); }},
};

constexpr std::string_view kTemp = "b70_gpu_temperature_millicelsius";
constexpr std::string_view kStale = "b70_gpu_temperature_stale";

// Writes the families of one exposition; holds the label sets built once per record.
class PromWriter {
 public:
  PromWriter(base::Writer& w, const snapshot::Snapshot& snap, const std::vector<std::string>* extra)
      : line_(w), snap_(snap) {
    for (const auto& g : snap.GPUs) cardLabels_.push_back(promCardLabels(g));
    for (size_t i = 0; i < snap.Processes.size(); i++) {
      procLabels_.push_back(promProcessLabels(snap.Processes[i]));
      if (extra != nullptr && i < extra->size()) procLabels_.back() += (*extra)[i];
    }
  }

  void marker(int64_t sample, int64_t tsUnixMS) {
    line_.s("# --- ").s(snapshot::kHeaderToken).s(" sample=").d(sample);
    line_.s(" ts_unix_ms=").d(tsUnixMS).s(" ---").end();
  }

  void cardFamilies(const CardFamily* begin, const CardFamily* end) {
    std::string value;
    for (const CardFamily* f = begin; f != end; f++) {
      family(f->name, f->help);
      for (size_t i = 0; i < cards().size(); i++) {
        value.clear();
        if (!f->value(cards()[i], value)) continue;
        line_.s(f->name).s("{").s(cardLabels_[i]).s("} ").s(value).end();
      }
    }
  }

  void clocks() {
    family("b70_gpu_clock_mhz", "Actual clock (0 = parked/rc6).");
    forCards([&](const GPU& g, const std::string& l) {
      line_.s("b70_gpu_clock_mhz{").s(l).s(",domain=\"gt\"} ").d(g.ClkGTMHz).end();
      line_.s("b70_gpu_clock_mhz{").s(l).s(",domain=\"media\"} ").d(g.ClkMediaMHz).end();
    });
    family("b70_gpu_clock_requested_mhz", "Requested clock.");
    forCards([&](const GPU& g, const std::string& l) {
      line_.s("b70_gpu_clock_requested_mhz{").s(l).s(",domain=\"gt\"} ");
      line_.d(g.ClkGTReqMHz).end();
      line_.s("b70_gpu_clock_requested_mhz{").s(l).s(",domain=\"media\"} ");
      line_.d(g.ClkMediaReqMHz).end();
    });
  }

  void temperatures() {
    family(kTemp, "Sensor temperatures.");
    forCards([&](const GPU& g, const std::string& l) {
      promTemp(l, "core", g.TempCoreMC);
      promTemp(l, "vram", g.TempVRAMMC);
      promTemp(l, "memctl", g.TempMemctlMC);
      promTemp(l, "pcie", g.TempPCIEMC);
      line_.s(kTemp).s("{").s(l).s(",sensor=\"max\"} ").d(g.TempMaxMC).end();
    });
    // Staleness here follows the render GT's own state, not the per-sensor flags.
    family(kStale, "1 when a GT-die sensor is parked (C6).");
    forCards([&](const GPU& g, const std::string& l) {
      int64_t parked = g.GT0Awake ? 0 : 1;
      if (g.TempCoreMC > 0) line_.s(kStale).s("{").s(l).s(",sensor=\"core\"} ").d(parked).end();
      if (g.TempPCIEMC > 0) line_.s(kStale).s("{").s(l).s(",sensor=\"pcie\"} ").d(parked).end();
    });
  }

  void gddr() {
    family("b70_gpu_gddr_temperature_millicelsius", "Per-channel GDDR temperature.");
    forCards([&](const GPU& g, const std::string& l) {
      for (size_t ch = 0; ch < g.GDDRChannels.size(); ch++) {
        if (g.GDDRChannels[ch] <= 0) continue;  // keep the other channels' numbers
        line_.s("b70_gpu_gddr_temperature_millicelsius{").s(l).s(",channel=\"");
        line_.d(static_cast<int64_t>(ch)).s("\"} ").d(g.GDDRChannels[ch]).end();
      }
    });
    family("b70_gpu_gddr_hot_channel", "Index of the hottest GDDR channel.");
    forCards([&](const GPU& g, const std::string& l) {
      if (hasGDDR(g)) line_.s("b70_gpu_gddr_hot_channel{").s(l).s("} ").d(g.GDDRHotCh).end();
    });
  }

  void engines() {
    family("b70_gpu_engine_utilization_percent", "Per-engine busy percent.");
    forCards([&](const GPU& g, const std::string& l) {
      for (const auto& e : snapshot::kEngines) {
        line_.s("b70_gpu_engine_utilization_percent{").s(l).s(",engine=\"").s(e.Label);
        line_.s("\"} ").f0(g.*e.Card).end();
      }
    });
  }

  void throttle() {
    family("b70_gpu_throttle_limited", "1 when the card is throttle-limited.");
    forCards([&](const GPU& g, const std::string& l) {
      line_.s("b70_gpu_throttle_limited{").s(l).s("} ").d(g.Limited() ? 1 : 0).end();
    });
    family("b70_gpu_throttle_reason", "1 when a specific throttle reason is active.");
    forCards([&](const GPU& g, const std::string& l) {
      for (const auto& reason : snapshot::kThrottleReasons) {
        int64_t active = g.Limited() && listed(g.Reasons, reason.Label) ? 1 : 0;
        line_.s("b70_gpu_throttle_reason{").s(l).s(",reason=\"").s(reason.Label);
        line_.s("\"} ").d(active).end();
      }
    });
  }

  void processes() {
    const auto& procs = snap_.Processes;
    family("b70_process_vram_bytes", "Per-process resident VRAM.");
    for (size_t i = 0; i < procs.size(); i++) {
      line_.s("b70_process_vram_bytes{").s(procLabels_[i]).s("} ").u(procs[i].VRAMBytes).end();
    }
    family("b70_process_engine_utilization_percent", "Per-process per-engine busy percent.");
    for (size_t i = 0; i < procs.size(); i++) {
      for (const auto& e : snapshot::kEngines) {
        line_.s("b70_process_engine_utilization_percent{").s(procLabels_[i]);
        line_.s(",engine=\"").s(e.Label).s("\"} ").f0(procs[i].*e.Proc).end();
      }
    }
    family("b70_processes_denied", "PIDs whose GPU fdinfo was unreadable (need root).");
    line_.s("b70_processes_denied ").d(snap_.DeniedPIDs).end();
  }

 private:
  const std::vector<GPU>& cards() const { return snap_.GPUs; }

  template <typename Fn>
  void forCards(Fn fn) {
    for (size_t i = 0; i < cards().size(); i++) fn(cards()[i], cardLabels_[i]);
  }

  void family(std::string_view name, std::string_view help) {
    line_.s("# HELP ").s(name).s(" ").s(help).end();
    line_.s("# TYPE ").s(name).s(" gauge").end();
  }

  void promTemp(const std::string& labels, std::string_view sensor, int64_t mc) {
    if (mc <= 0) return;
    line_.s(kTemp).s("{").s(labels).s(",sensor=\"").s(sensor).s("\"} ").d(mc).end();
  }

  static bool listed(const std::vector<std::string>& reasons, std::string_view label) {
    for (const auto& r : reasons) {
      if (r == label) return true;
    }
    return false;
  }

  LineWriter line_;
  const snapshot::Snapshot& snap_;
  std::vector<std::string> cardLabels_;
  std::vector<std::string> procLabels_;
};

}  // namespace

void emitProm(base::Writer& w, int64_t sample, int64_t tsUnixMS, const snapshot::Snapshot& snap,
              const std::vector<std::string>* processLabels) {
  PromWriter prom(w, snap, processLabels);
  prom.marker(sample, tsUnixMS);
  prom.cardFamilies(std::begin(kCardFamilies), std::end(kCardFamilies));
  prom.clocks();
  prom.temperatures();
  prom.gddr();
  prom.engines();
  prom.throttle();
  prom.cardFamilies(std::begin(kLinkFamilies), std::end(kLinkFamilies));
  prom.processes();
}

}  // namespace voltrim::emit
