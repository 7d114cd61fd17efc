#include "snapshot/parse.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "snapshot/parse_internal.h"

namespace voltrim::snapshot {

namespace {

// A missing key reads as empty text.
std::string_view get(const RawMap& m, std::string_view key) {
  auto it = m.find(std::string(key));
  return it == m.end() ? std::string_view() : std::string_view(it->second);
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits to an unsigned value, stopping at the top of the range instead of wrapping.
uint64_t saturatingMagnitude(std::string_view digits) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (kMax - d) / 10) return kMax;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

int64_t i64Safe(std::string_view s) {
  s = base::TrimSpace(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!isDigits(s)) return 0;
  const uint64_t mag = saturatingMagnitude(s);
  constexpr auto kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (mag > kMaxPos) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(mag);
  }
  return mag > kMaxPos ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(mag);
}

int64_t atoiSafe(std::string_view s) { return i64Safe(s); }

uint64_t u64Safe(std::string_view s) {
  s = base::TrimSpace(s);
  return isDigits(s) ? saturatingMagnitude(s) : 0;
}

double f64Safe(std::string_view s) {
  double v = 0;
  if (!base::ParseFloat64(base::TrimSpace(s), &v)) return 0;
  return v;
}

void mergeTokens(RawMap& m, std::string_view line) {
  size_t p = 0;
  const size_t n = line.size();
  while (p < n) {
    if (line[p] == ' ') {
      p++;
      continue;
    }
    size_t q = p;
    while (q < n && line[q] != '=' && line[q] != ' ') q++;
    if (q == n || line[q] != '=') {  // a bare word
      p = q;
      continue;
    }
    const std::string_view key = line.substr(p, q - p);
    std::string value;
    if (q + 1 < n && line[q + 1] == '"') {
      std::tie(value, p) = unquoteAt(line, q + 2);
    } else {
      const size_t end = std::min(line.find(' ', q + 1), n);
      value = line.substr(q + 1, end - q - 1);
      p = end;
    }
    if (!key.empty()) m[std::string(key)] = std::move(value);
  }
}

RawMap tokenize(std::string_view line) {
  RawMap m;
  mergeTokens(m, line);
  return m;
}

std::vector<std::string> parseReasons(std::string_view text) {
  std::vector<std::string> out;
  text = base::TrimSpace(text);
  if (text.empty() || text == "none" || text == "na") return out;
  while (true) {
    const size_t comma = text.find(',');
    std::string_view piece = base::TrimSpace(text.substr(0, comma));
    if (!piece.empty() && piece != "none") out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

GPU gpuFromTokens(const RawMap& m) {
  GPU g;
  g.Index = atoiSafe(get(m, "gpu"));
  g.Name = get(m, "name");
  g.PCI = get(m, "pci");
  g.Link = get(m, "link");
  g.Status = get(m, "status");
  g.Throttle = get(m, "throttle");
  g.UtilPct = f64Safe(get(m, "util_pct"));
  g.MediaPct = f64Safe(get(m, "media_pct"));
  g.PowerMW = i64Safe(get(m, "power_mw"));
  g.PkgPowerMW = i64Safe(get(m, "pkg_power_mw"));
  g.CapMW = i64Safe(get(m, "cap_mw"));
  g.PeakMW = i64Safe(get(m, "peak_mw"));
  g.EnergyMWh = u64Safe(get(m, "energy_mwh"));
  g.FanRPM = i64Safe(get(m, "fan_rpm"));
  g.VRAMUsedBytes = u64Safe(get(m, "vram_used_bytes"));
  g.VRAMTotalBytes = u64Safe(get(m, "vram_total_bytes"));
  g.VRAMPct = f64Safe(get(m, "vram_pct"));
  const std::string_view total = get(m, "vram_total_bytes");
  g.VRAMKnown = !total.empty() && total != "na";  // 0 is a reading
  g.ClkGTMHz = i64Safe(get(m, "clk_gt_mhz"));
  g.ClkGTReqMHz = i64Safe(get(m, "clk_gt_req_mhz"));
  g.ClkMediaMHz = i64Safe(get(m, "clk_media_mhz"));
  g.ClkMediaReqMHz = i64Safe(get(m, "clk_media_req_mhz"));
  g.TempCoreMC = i64Safe(get(m, "temp_core_mC"));
  g.TempVRAMMC = i64Safe(get(m, "temp_vram_mC"));
  g.TempMemctlMC = i64Safe(get(m, "temp_memctl_mC"));
  g.TempPCIEMC = i64Safe(get(m, "temp_pcie_mC"));
  g.TempMaxMC = i64Safe(get(m, "temp_max_mC"));
  g.TempCoreStale = get(m, "temp_core_stale") == "1";
  g.GT0Awake = get(m, "temp_core_stale") == "0";
  g.TempPCIEStale = get(m, "temp_pcie_stale") == "1";
  g.GDDRMinMC = i64Safe(get(m, "gddr_min_mC"));
  g.GDDRAvgMC = i64Safe(get(m, "gddr_avg_mC"));
  g.GDDRMaxMC = i64Safe(get(m, "gddr_max_mC"));
  g.GDDRHotMC = i64Safe(get(m, "gddr_hot_mC"));
  g.GDDRHotCh = atoiSafe(get(m, "gddr_hot_ch"));
  for (const EngineField& e : kEngines) g.*e.Card = f64Safe(get(m, e.Key));
  g.Reasons = parseReasons(get(m, "reasons"));
  g.Raw = m;
  return g;
}

Process processFromTokens(const RawMap& m) {
  Process p;
  p.PID = atoiSafe(get(m, "pid"));
  p.GPUIndex = atoiSafe(get(m, "gpu"));
  p.VRAMBytes = u64Safe(get(m, "vram_bytes"));
  for (const EngineField& e : kEngines) p.*e.Proc = f64Safe(get(m, e.Key));
  p.Name = get(m, "name");
  return p;
}

void parseHeader(Snapshot& snap, std::string_view line) {
  const auto fields = base::Fields(line);
  if (!fields.empty()) snap.HeaderToken = fields[0];
  for (std::string_view f : fields) {
    if (f == "v1" || f == "v2") {
      snap.Format = f;
      snap.Version = f;
    } else if (f.starts_with("sample=")) {
      snap.Sample = atoiSafe(f.substr(7));
    } else if (f.starts_with("ts_unix_ms=")) {
      snap.TSUnixMS = u64Safe(f.substr(11));
    }
  }
}

namespace {

enum class Section { Head, Cards, Proc };

// The reader's position in the record: which section, and the card being gathered.
struct Reader {
  Snapshot snap;
  Section section = Section::Head;
  bool has_card = false;
  RawMap card;

  void flushCard() {
    if (has_card) snap.GPUs.push_back(gpuFromTokens(card));
    has_card = false;
    card.clear();
  }

  void procLine(std::string_view line) {
    if (line.starts_with("pid=")) {
      snap.Processes.push_back(processFromTokens(tokenize(line)));
    } else if (line.starts_with("none_visible")) {
      const RawMap t = tokenize(line);
      snap.NoneVisible = get(t, "none_visible") == "1";
      snap.DeniedPIDs = atoiSafe(get(t, "denied_pids"));
    } else if (line.starts_with("denied_pids=")) {
      // The writer puts the count on a line of its own after a process list when it runs
      // without root rights; take it so the record reads back whole.
      snap.DeniedPIDs = atoiSafe(get(tokenize(line), "denied_pids"));
    }
  }

  // Returns false at end_sample.
  bool line(std::string_view text, size_t number) {
    if (text == "end_sample") {
      flushCard();
      return false;
    }
    if (text == "processes:") {
      flushCard();
      section = Section::Proc;
    } else if (number == 0 && text.find("plain") != std::string_view::npos) {
      parseHeader(snap, text);
    } else if (text.starts_with("cards=") && section == Section::Head) {
      mergeTokens(snap.Raw, text);
      snap.DeclaredN = atoiSafe(get(snap.Raw, "cards"));
      snap.IntervalMS = atoiSafe(get(snap.Raw, "interval_ms"));
    } else if (text.starts_with("gpu=") && section != Section::Proc) {
      flushCard();
      card = tokenize(text);
      has_card = true;
      section = Section::Cards;
    } else if (section == Section::Proc) {
      procLine(text);
    } else if (section == Section::Cards && has_card) {
      mergeTokens(card, text);
    }
    return true;
  }
};

}  // namespace

Snapshot Parse(std::string_view text) {
  Reader r;
  r.snap.Format = "v2";
  r.snap.Version = "v2";
  size_t number = 0;
  while (true) {
    const size_t lf = text.find('\n');
    std::string_view line = base::TrimSpace(text.substr(0, lf));
    if (!line.empty() && !r.line(line, number)) return std::move(r.snap);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
    number++;
  }
  r.flushCard();
  return std::move(r.snap);
}

}  // namespace voltrim::snapshot
