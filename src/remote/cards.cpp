#include "remote/cards.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.h"

namespace voltrim::remote {

using snapshot::GPU;

bool AsInt64(double v, int64_t* out) {
  // The doubles next to the ends of the range: 2^63 itself does not fit.
  if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) return false;
  *out = std::llround(v);
  return true;
}

bool AsUint64(double v, uint64_t* out) {
  if (!std::isfinite(v) || v < 0 || v >= 18446744073709551616.0) return false;
  *out = static_cast<uint64_t>(std::nearbyint(v));
  return true;
}

namespace {

using Apply = Use (*)(CardDraft&, const Series&, double);

Use taken(bool ok) { return ok ? Use::Taken : Use::Bad; }
Use setInt(int64_t& field, double v) { return taken(AsInt64(v, &field)); }
Use setUint(uint64_t& field, double v) { return taken(AsUint64(v, &field)); }
Use setPct(double& field, double v) {
  if (!std::isfinite(v)) return Use::Bad;
  field = v;
  return Use::Taken;
}

Use clock(int64_t GPU::*gt, int64_t GPU::*media, CardDraft& c, const Series& s, double v) {
  const std::string_view domain = s.Label("domain");
  if (domain == "gt") return setInt(c.g.*gt, v);
  if (domain == "media") return setInt(c.g.*media, v);
  return Use::Ignored;
}

Use temperature(CardDraft& c, const Series& s, double v) {
  static constexpr std::pair<std::string_view, int64_t GPU::*> kSensors[] = {
      {"core", &GPU::TempCoreMC}, {"vram", &GPU::TempVRAMMC}, {"memctl", &GPU::TempMemctlMC},
      {"pcie", &GPU::TempPCIEMC}, {"max", &GPU::TempMaxMC},
  };
  const std::string_view sensor = s.Label("sensor");
  for (const auto& [name, field] : kSensors) {
    if (sensor == name) return setInt(c.g.*field, v);
  }
  return Use::Ignored;
}

Use parked(CardDraft& c, const Series& s, double v) {
  const std::string_view sensor = s.Label("sensor");
  bool GPU::*flag = sensor == "core"   ? &GPU::TempCoreStale
                    : sensor == "pcie" ? &GPU::TempPCIEStale
                                       : nullptr;
  if (flag == nullptr) return Use::Ignored;
  if (!std::isfinite(v)) return Use::Bad;
  c.g.*flag = v == 1;
  c.parkedSeen = true;
  return Use::Taken;
}

Use gddr(CardDraft& c, const Series& s, double v) {
  int64_t ch = 0;
  if (!base::ParseInt64(s.Label("channel"), &ch) || ch < 0 || ch >= kMaxGDDRChannels) {
    return Use::Bad;
  }
  int64_t mc = 0;
  if (!AsInt64(v, &mc)) return Use::Bad;
  auto& channels = c.g.GDDRChannels;
  if (channels.size() <= static_cast<size_t>(ch)) channels.resize(ch + 1, 0);
  channels[ch] = mc;
  return Use::Taken;
}

Use engine(CardDraft& c, const Series& s, double v) {
  const std::string_view label = s.Label("engine");
  for (const auto& e : snapshot::kEngines) {
    if (label == e.Label) return setPct(c.g.*e.Card, v);
  }
  return Use::Ignored;
}

Use reason(CardDraft& c, const Series& s, double v) {
  const std::string_view label = s.Label("reason");
  for (size_t i = 0; i < std::size(snapshot::kThrottleReasons); i++) {
    if (label != snapshot::kThrottleReasons[i].Label) continue;
    if (!std::isfinite(v)) return Use::Bad;
    if (v == 1) c.reasons |= 1U << i;
    return Use::Taken;
  }
  return Use::Ignored;
}

Use fan(CardDraft& c, double v) {
  if (!AsInt64(v, &c.g.FanRPM)) return Use::Bad;
  c.g.Raw["fan_rpm"] = std::to_string(c.g.FanRPM);
  return Use::Taken;
}

Use limited(CardDraft& c, double v) {
  if (!std::isfinite(v)) return Use::Bad;
  c.g.Status = v == 1 ? snapshot::kStatusLimited : snapshot::kStatusClear;
  return Use::Taken;
}

struct Family {
  std::string_view name;
  Apply apply;
};

// Every family of the exposition a card's record reads; the percentage of VRAM is worked out
// from the bytes, and the hottest GDDR channel from the channels, as the local collector does.
constexpr Family kFamilies[] = {
    {"b70_gpu_utilization_percent",
     [](CardDraft& c, const Series&, double v) { return setPct(c.g.UtilPct, v); }},
    {"b70_gpu_media_utilization_percent",
     [](CardDraft& c, const Series&, double v) { return setPct(c.g.MediaPct, v); }},
    {"b70_gpu_power_milliwatts",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.PowerMW, v); }},
    {"b70_gpu_package_power_milliwatts",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.PkgPowerMW, v); }},
    {"b70_gpu_power_cap_milliwatts",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.CapMW, v); }},
    {"b70_gpu_power_peak_milliwatts",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.PeakMW, v); }},
    {"b70_gpu_energy_milliwatt_hours",
     [](CardDraft& c, const Series&, double v) { return setUint(c.g.EnergyMWh, v); }},
    {"b70_gpu_fan_rpm", [](CardDraft& c, const Series&, double v) { return fan(c, v); }},
    {"b70_gpu_vram_used_bytes",
     [](CardDraft& c, const Series&, double v) { return setUint(c.g.VRAMUsedBytes, v); }},
    {"b70_gpu_vram_total_bytes",
     [](CardDraft& c, const Series&, double v) { return setUint(c.g.VRAMTotalBytes, v); }},
    {"b70_gpu_clock_mhz",
     [](CardDraft& c, const Series& s, double v) {
       return clock(&GPU::ClkGTMHz, &GPU::ClkMediaMHz, c, s, v);
     }},
    {"b70_gpu_clock_requested_mhz",
     [](CardDraft& c, const Series& s, double v) {
       return clock(&GPU::ClkGTReqMHz, &GPU::ClkMediaReqMHz, c, s, v);
     }},
    {"b70_gpu_temperature_millicelsius", temperature},
    {"b70_gpu_temperature_stale", parked},
    {"b70_gpu_gddr_temperature_millicelsius", gddr},
    {"b70_gpu_engine_utilization_percent", engine},
    {"b70_gpu_throttle_limited",
     [](CardDraft& c, const Series&, double v) { return limited(c, v); }},
    {"b70_gpu_throttle_reason", reason},
    {"b70_gpu_pcie_link_generation",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.LinkGen, v); }},
    {"b70_gpu_pcie_link_width",
     [](CardDraft& c, const Series&, double v) { return setInt(c.g.LinkWidth, v); }},
};

// The summary of the channels with a reading, the hottest the first of equals.
void gddrSummary(GPU& g) {
  size_t count = 0;
  __int128 sum = 0;  // wide enough that no set of readings can overflow it
  for (size_t k = 0; k < g.GDDRChannels.size(); k++) {
    const int64_t t = g.GDDRChannels[k];
    if (t <= 0) continue;
    if (count == 0 || t < g.GDDRMinMC) g.GDDRMinMC = t;
    if (count == 0 || t > g.GDDRMaxMC) {
      g.GDDRMaxMC = t;
      g.GDDRHotCh = static_cast<int64_t>(k);
    }
    sum += t;
    count++;
  }
  if (count == 0) return;
  g.GDDRAvgMC = static_cast<int64_t>(sum / static_cast<__int128>(count));
  g.GDDRHotMC = g.GDDRMaxMC;
}

}  // namespace

Use ApplyCardSample(CardDraft& c, std::string_view family, const Series& s, double v) {
  for (const auto& f : kFamilies) {
    if (f.name == family) return f.apply(c, s, v);
  }
  return Use::Ignored;
}

GPU FinishCard(CardDraft c) {
  GPU& g = c.g;
  gddrSummary(g);
  if (g.LinkGen > 0 || g.LinkWidth > 0) {
    g.Link = "Gen" + std::to_string(g.LinkGen) + " x" + std::to_string(g.LinkWidth);
  }
  if (g.Status.empty()) g.Status = snapshot::kStatusClear;
  g.Throttle = g.Status;
  // Reasons are reported only while the card is limited, in the order of the table.
  for (size_t i = 0; g.Limited() && i < std::size(snapshot::kThrottleReasons); i++) {
    if (c.reasons & (1U << i)) g.Reasons.emplace_back(snapshot::kThrottleReasons[i].Label);
  }
  g.VRAMKnown = g.VRAMTotalBytes > 0;
  if (g.VRAMKnown) {
    g.VRAMPct = static_cast<double>(g.VRAMUsedBytes) * 100 / static_cast<double>(g.VRAMTotalBytes);
  }
  // The parked flags follow the render GT; without a sensor to carry them, its clock tells.
  g.GT0Awake = c.parkedSeen ? !(g.TempCoreStale || g.TempPCIEStale) : g.ClkGTMHz > 0;
  return g;
}

}  // namespace voltrim::remote
