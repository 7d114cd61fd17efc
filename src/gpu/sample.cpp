#include "gpu/sample.h"

#include <algorithm>

#include "base/path.h"
#include "base/text.h"
#include "gpu/read.h"
#include "gpu/vram_xe.h"

namespace voltrim::gpu {
namespace {

constexpr double kMinIntervalS = 0.05;

struct throttleReason {
  std::string_view pattern;
  std::string_view label;
};
constexpr throttleReason throttleReasons[] = {
    {"PL1", "PL1"},
    {"PL2", "PL2"},
    {"PL4", "PL4"},
    {"THERMAL", "THERM"},
    {"RATL", "RATL"},
    {"VR_TDC", "VR_TDC"},
    {"VR_THERMALERT", "VR_HOT"},
    {"PROCHOT", "PROCHOT"},
};

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

void fillGDDR(const card& c, snapshot::GPU& g) {
  g.GDDRChannels.reserve(c.vramCh.size());
  size_t count = 0;
  __int128 sum = 0;  // wide enough that no set of readings can overflow it
  int64_t lo = 0, hi = 0, hot = 0;
  for (size_t k = 0; k < c.vramCh.size(); k++) {
    const int64_t t = tempAt(c, c.vramCh[k]);
    g.GDDRChannels.push_back(t);
    if (c.vramCh[k] == 0 || t <= 0) continue;
    if (count == 0 || t < lo) lo = t;
    if (count == 0 || t > hi) {
      hi = t;
      hot = static_cast<int64_t>(k);
    }
    sum += t;
    count++;
  }
  if (count == 0) return;
  g.GDDRMinMC = lo;
  g.GDDRMaxMC = hi;
  g.GDDRAvgMC = static_cast<int64_t>(sum / static_cast<__int128>(count));
  g.GDDRHotCh = hot;
  g.GDDRHotMC = hi;
}

void fillTempMax(snapshot::GPU& g) {
  int64_t m = g.TempVRAMMC >= 0 ? g.TempVRAMMC : -1;
  m = std::max(m, g.TempMemctlMC);
  if (g.GT0Awake) m = std::max({m, g.TempCoreMC, g.TempPCIEMC});
  if (m > 0) g.TempMaxMC = m;
}

// One reading of a counter: its value (0 when unreadable) and whether it was read.
struct counter {
  uint64_t v = 0;
  bool ok = false;
};
counter readCounter(const std::string& path) {
  auto v = readUint64(path);
  return {v.value_or(0), v.has_value()};
}

int64_t powerMW(uint64_t prev, bool prevOK, counter cur, double dt) {
  auto d = energyDelta(prev, prevOK, cur.v, cur.ok);
  if (!d) return 0;
  // In range: any step below 2^64 uJ over more than 50 ms is below 2^63 mW.
  return static_cast<int64_t>(static_cast<double>(*d) / dt / 1e6 * 1000);
}

// Busy share of a GT; an idle counter missing on either side makes it unknown (0), not 100.
double busyPct(uint64_t prev, bool prevOK, counter cur, double dt) {
  if (!prevOK || !cur.ok) return 0;
  const double idle = clamp01(static_cast<double>(cur.v - prev) / (dt * 1000));
  return (1 - idle) * 100;
}

// The counters one sample reads, kept for the next sample's deltas.
struct readings {
  counter eCard, ePkg, r0, r1;
};

void readHwmon(const card& c, snapshot::GPU& g, readings& now) {
  now.eCard = readCounter(base::JoinPath(c.hwmon, "energy1_input"));
  now.ePkg = readCounter(base::JoinPath(c.hwmon, "energy2_input"));
  if (auto fan = readInt64Timeout(base::JoinPath(c.hwmon, "fan1_input"), c.fanTimeout, c.fanBusy)) {
    g.FanRPM = *fan;
    g.Raw["fan_rpm"] = std::to_string(*fan);
  }
  g.EnergyMWh = now.eCard.v / 3600000;
  g.TempCoreMC = tempAt(c, c.sPkg);
  g.TempVRAMMC = tempAt(c, c.sVram);
  g.TempMemctlMC = tempAt(c, c.sMctrl);
  g.TempPCIEMC = tempAt(c, c.sPcie);
}

void fillThrottle(const card& c, snapshot::GPU& g) {
  auto reasons = readTrim(base::JoinPath(c.devReal, "tile0/gt0/freq0/throttle/reasons"));
  ThrottleState th = classifyThrottle(reasons && !reasons->empty() ? *reasons : "none");
  g.Throttle = std::move(th.throttle);
  g.Reasons = std::move(th.reasons);
  g.Status = std::move(th.status);
}

void fillDeltas(const card& c, int64_t instantNS, const readings& now, snapshot::GPU& g) {
  if (!c.havePrev || instantNS <= c.prevTNS) return;
  // Unsigned, so no span between two signed instants can overflow.
  const uint64_t spanNS = static_cast<uint64_t>(instantNS) - static_cast<uint64_t>(c.prevTNS);
  const double dt = static_cast<double>(spanNS) / 1e9;
  if (dt <= kMinIntervalS) return;
  g.PowerMW = powerMW(c.prevEnergyCardUJ, c.prevEnergyCardOK, now.eCard, dt);
  g.PkgPowerMW = powerMW(c.prevEnergyPkgUJ, c.prevEnergyPkgOK, now.ePkg, dt);
  g.UtilPct = busyPct(c.prevC6GT0MS, c.prevC6GT0OK, now.r0, dt);
  g.MediaPct = busyPct(c.prevC6GT1MS, c.prevC6GT1OK, now.r1, dt);
}

void fillVRAM(const card& c, snapshot::GPU& g) {
  const VRAMAnswer vram = queryVRAM(c.renderNode);
  if (!vram.ok || vram.total == 0) return;
  g.VRAMUsedBytes = vram.used;
  g.VRAMTotalBytes = vram.total;
  g.VRAMPct = static_cast<double>(vram.used) * 100 / static_cast<double>(vram.total);
  g.VRAMKnown = true;
}

// Every sample replaces the stored readings, also when it could compute nothing from them.
void keepReadings(card& c, int64_t instantNS, const readings& now) {
  c.prevTNS = instantNS;
  c.prevEnergyCardUJ = now.eCard.v;
  c.prevEnergyCardOK = now.eCard.ok;
  c.prevEnergyPkgUJ = now.ePkg.v;
  c.prevEnergyPkgOK = now.ePkg.ok;
  c.prevC6GT0MS = now.r0.v;
  c.prevC6GT0OK = now.r0.ok;
  c.prevC6GT1MS = now.r1.v;
  c.prevC6GT1OK = now.r1.ok;
  c.havePrev = true;
}

}  // namespace

std::optional<uint64_t> energyDelta(uint64_t prev, bool prevOK, uint64_t cur, bool curOK) {
  if (!prevOK || !curOK) return std::nullopt;
  if (cur >= prev) return cur - prev;
  // A counter that reads lower has wrapped or been reset. A genuine wrap (prev near 2^64,
  // cur small) leaves a small distance modulo 2^64; a drop (driver reload, counter reset)
  // leaves one of at least half the range, which no card reaches in any interval, so it is
  // no reading.
  const uint64_t d = cur - prev;
  if (d >= (uint64_t{1} << 63)) return std::nullopt;
  return d;
}

snapshot::GPU staticGPU(const card& c) {
  snapshot::GPU g;
  g.Index = c.idx;
  g.Name = std::string(kB70Name);
  g.PCI = c.pci;
  g.Link = "Gen" + std::to_string(c.genCur) + " x" + std::to_string(c.widthCur);
  g.LinkGen = c.genCur;
  g.LinkWidth = c.widthCur;
  g.LinkGenMax = c.genMax;
  g.LinkWidthMax = c.widthMax;
  g.Downtrained =
      (c.genMax > 0 && c.genCur < c.genMax) || (c.widthMax > 0 && c.widthCur < c.widthMax);
  g.CapMW = c.capUW / 1000;
  g.PowerCritMW = c.critUW / 1000;
  g.ClkGTMinMHz = c.gt0RPN;
  g.ClkGTMaxMHz = c.gt0RP0;
  g.ClkMediaMinMHz = c.gt1RPN;
  g.ClkMediaMaxMHz = c.gt1RP0;
  return g;
}

int64_t tempAt(const card& c, int64_t sensor) {
  if (sensor == 0 || c.hwmon.empty()) return 0;
  return readInt64(base::JoinPath(c.hwmon, "temp" + std::to_string(sensor) + "_input")).value_or(0);
}

int64_t readMHz(const card& c, std::string_view rel) {
  return readInt64(base::JoinPath(c.devReal, rel)).value_or(0);
}

snapshot::GPU sample(card& c, int64_t instantNS) {
  snapshot::GPU g = staticGPU(c);
  auto idle = readTrim(base::JoinPath(c.devReal, "tile0/gt0/gtidle/idle_status"));
  g.GT0Awake = idle && *idle != "gt-c6";
  readings now;
  if (!c.hwmon.empty()) readHwmon(c, g, now);
  g.TempCoreStale = c.sPkg != 0 && !g.GT0Awake;
  g.TempPCIEStale = c.sPcie != 0 && !g.GT0Awake;
  fillGDDR(c, g);
  fillTempMax(g);
  g.ClkGTMHz = readMHz(c, "tile0/gt0/freq0/act_freq");
  g.ClkGTReqMHz = readMHz(c, "tile0/gt0/freq0/cur_freq");
  g.ClkMediaMHz = readMHz(c, "tile0/gt1/freq0/act_freq");
  g.ClkMediaReqMHz = readMHz(c, "tile0/gt1/freq0/cur_freq");
  now.r0 = readCounter(base::JoinPath(c.devReal, "tile0/gt0/gtidle/idle_residency_ms"));
  now.r1 = readCounter(base::JoinPath(c.devReal, "tile0/gt1/gtidle/idle_residency_ms"));
  fillThrottle(c, g);
  fillDeltas(c, instantNS, now, g);
  if (static_cast<double>(g.PowerMW) / 1000.0 > c.peakW) {
    c.peakW = static_cast<double>(g.PowerMW) / 1000.0;
  }
  g.PeakMW = static_cast<int64_t>(c.peakW * 1000);
  fillVRAM(c, g);
  keepReadings(c, instantNS, now);
  return g;
}

ThrottleState classifyThrottle(std::string_view text) {
  const std::string up = toUpperASCII(base::TrimSpace(text));
  if (up.empty() || up == "NONE") return {"clear", {}, "clear"};
  ThrottleState st{"limited", {}, "limited"};
  for (const throttleReason& r : throttleReasons) {
    if (up.find(r.pattern) != std::string::npos) st.reasons.emplace_back(r.label);
  }
  return st;
}

double clamp01(double x) {
  if (x < 0) return 0;
  if (x > 1) return 1;
  return x;
}

}  // namespace voltrim::gpu
