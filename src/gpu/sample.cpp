#include "gpu/sample.h"

#include <fcntl.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/read.h"
#include "gpu/vram_xe.h"

namespace voltrim::gpu {
namespace {

constexpr double kMinIntervalS = 0.05;

using snapshot::kThrottleReasons;

// One reading of a counter: its value (0 when unreadable) and whether it was read.
struct Counter {
  uint64_t v = 0;
  bool ok = false;
};

// Reads the card's live files (card_files.h) through a descriptor of its PCI directory, into
// the card's reused text.
struct Reader {
  card& c;
  int dir;

  bool text(const std::string& path) { return readTrimInto(dir, path.c_str(), c.text); }
  std::optional<int64_t> int64(const std::string& path) { return readInt64At(dir, path, c.text); }
  // A temperature file built at discovery; 0 without a sensor or a reading.
  int64_t temp(const std::string& path) { return path.empty() ? 0 : int64(path).value_or(0); }
  Counter count(const std::string& path) {
    auto v = readUint64At(dir, path, c.text);
    return {v.value_or(0), v.has_value()};
  }
};

void fillGDDR(Reader& r, snapshot::GPU& g) {
  const card& c = r.c;
  size_t count = 0;
  __int128 sum = 0;  // wide enough that no set of readings can overflow it
  int64_t lo = 0, hi = 0, hot = 0;
  for (size_t k = 0; k < c.vramCh.size(); k++) {
    const int64_t t = k < c.files.tempCh.size() ? r.temp(c.files.tempCh[k]) : 0;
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

int64_t powerMW(uint64_t prev, bool prevOK, Counter cur, double dt) {
  auto d = energyDelta(prev, prevOK, cur.v, cur.ok);
  if (!d) return 0;
  // In range: any step below 2^64 uJ over more than 50 ms is below 2^63 mW.
  return static_cast<int64_t>(static_cast<double>(*d) / dt / 1e6 * 1000);
}

// Busy share of a GT; an idle counter missing on either side makes it unknown (0), not 100.
double busyPct(uint64_t prev, bool prevOK, Counter cur, double dt) {
  if (!prevOK || !cur.ok) return 0;
  const double idle = clamp01(static_cast<double>(cur.v - prev) / (dt * 1000));
  return (1 - idle) * 100;
}

// The counters one sample reads, kept for the next sample's deltas.
struct Readings {
  Counter eCard, ePkg, r0, r1;
};

// The fan is read apart (fans.h): it may block in the driver.
void readHwmon(Reader& r, snapshot::GPU& g, Readings& now) {
  const CardFiles& f = r.c.files;
  now.eCard = r.count(f.energyCard);
  now.ePkg = r.count(f.energyPkg);
  g.EnergyMWh = now.eCard.v / 3600000;
  g.TempCoreMC = r.temp(f.tempPkg);
  g.TempVRAMMC = r.temp(f.tempVram);
  g.TempMemctlMC = r.temp(f.tempMctrl);
  g.TempPCIEMC = r.temp(f.tempPcie);
}

void setThrottle(snapshot::GPU& g, bool limited, uint32_t labels) {
  g.Throttle = limited ? snapshot::kStatusLimited : snapshot::kStatusClear;
  g.Status = g.Throttle;
  for (size_t i = 0; i < std::size(kThrottleReasons); i++) {
    if (labels & (uint32_t{1} << i)) g.Reasons.emplace_back(kThrottleReasons[i].Label);
  }
}

// Drivers without the reasons file: throttled when status or any reason file says 1.
void fillThrottleFromFiles(Reader& r, snapshot::GPU& g) {
  const ThrottleFiles& t = r.c.files.throttle;
  const auto on = [&](const std::string& path) {
    return r.text(path) && base::TrimSpace(r.c.text) == "1";
  };
  bool limited = !t.status.empty() && on(t.status);
  uint32_t labels = 0;
  for (const ReasonFile& file : t.perReason) {
    if (on(file.path)) {
      labels |= file.labels;
      limited = true;
    }
  }
  setThrottle(g, limited, labels);
}

void fillThrottle(Reader& r, snapshot::GPU& g) {
  const std::string& reasons = r.c.files.throttle.reasons;
  if (reasons.empty() || !r.text(reasons)) {
    fillThrottleFromFiles(r, g);
    return;
  }
  const std::string_view text = base::TrimSpace(r.c.text);
  if (text.empty() || base::EqualFoldASCII(text, "none")) {
    setThrottle(g, false, 0);
    return;
  }
  setThrottle(g, true, throttleLabels(text));
}

void fillDeltas(const card& c, int64_t instantNS, const Readings& now, snapshot::GPU& g) {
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

void fillVRAM(const card& c, const Effects& effects, snapshot::GPU& g) {
  const VRAMAnswer vram = queryVRAM(c.renderNode, effects);
  if (!vram.ok || vram.total == 0) return;
  g.VRAMUsedBytes = vram.used;
  g.VRAMTotalBytes = vram.total;
  g.VRAMPct = static_cast<double>(vram.used) * 100 / static_cast<double>(vram.total);
  g.VRAMKnown = true;
}

// Every sample replaces the stored readings, also when it could compute nothing from them.
void keepReadings(card& c, int64_t instantNS, const Readings& now) {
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

// Resets g to the card's fixed attributes, keeping the storage of its texts and lists so
// that a warm record is refilled in place.
void resetToStatic(const card& c, snapshot::GPU& g) {
  snapshot::GPU fresh;
  fresh.Name = std::move(g.Name);
  fresh.PCI = std::move(g.PCI);
  fresh.Link = std::move(g.Link);
  fresh.Status = std::move(g.Status);
  fresh.Throttle = std::move(g.Throttle);
  fresh.Reasons = std::move(g.Reasons);
  fresh.GDDRChannels = std::move(g.GDDRChannels);
  fresh.Reasons.clear();
  fresh.GDDRChannels.clear();
  g = std::move(fresh);
  fillStatic(c, g);
}

// A runtime-suspended card left alone: its fixed attributes, no reading, the peak as it
// was, and its previous readings kept so the next awake sample covers the whole gap.
void fillAsleep(card& c, snapshot::GPU& g) {
  g.GDDRChannels.assign(c.vramCh.size(), 0);
  g.TempCoreStale = c.sPkg != 0;
  g.TempPCIEStale = c.sPcie != 0;
  g.PeakMW = static_cast<int64_t>(c.peakW * 1000);
  setThrottle(g, false, 0);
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

void fillStatic(const card& c, snapshot::GPU& g) {
  g.Index = c.idx;
  g.Name.assign(kB70Name);
  g.PCI.assign(c.pci);
  g.Link.assign("Gen").append(std::to_string(c.genCur)).append(" x");
  g.Link.append(std::to_string(c.widthCur));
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
}

snapshot::GPU staticGPU(const card& c) {
  snapshot::GPU g;
  fillStatic(c, g);
  return g;
}

void sample(card& c, int64_t instantNS, const Effects& effects, snapshot::GPU& g) {
  resetToStatic(c, g);
  if (c.asleep) {
    fillAsleep(c, g);
    return;
  }
  // One descriptor of the PCI directory for all the card's files: each open walks a short
  // path. None when it cannot be opened, and then no file gives a value.
  base::UniqueFd dev(::open(c.devReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Reader r{c, dev.get()};
  g.GT0Awake = r.text(c.files.idleStatus) && c.text != "gt-c6";
  Readings now;
  if (!c.hwmon.empty()) readHwmon(r, g, now);
  g.TempCoreStale = c.sPkg != 0 && !g.GT0Awake;
  g.TempPCIEStale = c.sPcie != 0 && !g.GT0Awake;
  fillGDDR(r, g);
  fillTempMax(g);
  g.ClkGTMHz = r.int64(c.files.actGT).value_or(0);
  g.ClkGTReqMHz = r.int64(c.files.curGT).value_or(0);
  g.ClkMediaMHz = r.int64(c.files.actMedia).value_or(0);
  g.ClkMediaReqMHz = r.int64(c.files.curMedia).value_or(0);
  now.r0 = r.count(c.files.residencyGT);
  now.r1 = r.count(c.files.residencyMedia);
  fillThrottle(r, g);
  dev.reset();
  fillDeltas(c, instantNS, now, g);
  if (static_cast<double>(g.PowerMW) / 1000.0 > c.peakW) {
    c.peakW = static_cast<double>(g.PowerMW) / 1000.0;
  }
  g.PeakMW = static_cast<int64_t>(c.peakW * 1000);
  fillVRAM(c, effects, g);
  keepReadings(c, instantNS, now);
}

snapshot::GPU sample(card& c, int64_t instantNS, const Effects& effects) {
  snapshot::GPU g;
  sample(c, instantNS, effects, g);
  return g;
}

uint32_t throttleLabels(std::string_view text) {
  uint32_t labels = 0;
  for (size_t i = 0; i < std::size(kThrottleReasons); i++) {
    const std::string_view pattern = kThrottleReasons[i].Pattern;
    for (size_t at = 0; at + pattern.size() <= text.size(); at++) {
      if (base::EqualFoldASCII(text.substr(at, pattern.size()), pattern)) {
        labels |= uint32_t{1} << i;
        break;
      }
    }
  }
  return labels;
}

ThrottleState classifyThrottle(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty() || base::EqualFoldASCII(text, "none"))
    return {std::string(snapshot::kStatusClear), {}, std::string(snapshot::kStatusClear)};
  ThrottleState st{
      std::string(snapshot::kStatusLimited), {}, std::string(snapshot::kStatusLimited)};
  const uint32_t labels = throttleLabels(text);
  for (size_t i = 0; i < std::size(kThrottleReasons); i++) {
    if (labels & (uint32_t{1} << i)) st.reasons.emplace_back(kThrottleReasons[i].Label);
  }
  return st;
}

double clamp01(double x) {
  if (x < 0) return 0;
  if (x > 1) return 1;
  return x;
}

}  // namespace voltrim::gpu
