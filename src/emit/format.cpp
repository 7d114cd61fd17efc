#include "emit/format.h"

#include <unistd.h>

#include "base/text.h"

namespace voltrim::emit {

std::function<unsigned()> effectiveUID = [] { return static_cast<unsigned>(::geteuid()); };

namespace {
constexpr std::string_view kLimited = "limited";
constexpr std::string_view kClear = "clear";
constexpr std::string_view kNA = "na";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
}  // namespace

int64_t intervalMS(const snapshot::Snapshot& snap) {
  return snap.IntervalMS > 0 ? snap.IntervalMS : 1000;
}

std::string linkStr(const snapshot::GPU& gpu) {
  if (!gpu.Link.empty()) return gpu.Link;
  std::string out = "Gen";
  base::AppendInt(out, gpu.LinkGen);
  out += " x";
  base::AppendInt(out, gpu.LinkWidth);
  return out;
}

std::string_view statusStr(const snapshot::GPU& gpu) {
  return gpu.Status == kLimited ? kLimited : kClear;
}

bool hasGDDR(const snapshot::GPU& gpu) { return gpu.GDDRMaxMC > 0; }

void emitThrottleLine(base::Writer& w, const snapshot::GPU& gpu) {
  if (gpu.Status != kLimited) {
    w.Write("throttle=clear reasons=none\n");
    return;
  }
  std::string line = "throttle=limited reasons=";
  if (gpu.Reasons.empty()) line += "none";
  for (size_t i = 0; i < gpu.Reasons.size(); i++) {
    if (i > 0) line += ',';
    line += gpu.Reasons[i];
  }
  line += '\n';
  w.Write(line);
}

void emitProcessTail(base::Writer& w, const snapshot::Snapshot& snap) {
  std::string line;
  if (snap.Processes.empty()) {
    line = "none_visible=1 denied_pids=";
  } else if (effectiveUID() != 0 && snap.DeniedPIDs > 0) {
    line = "denied_pids=";
  } else {
    return;  // root sees every process, so a denial count would only mislead
  }
  base::AppendInt(line, snap.DeniedPIDs);
  line += '\n';
  w.Write(line);
}

std::string humanBytesV1(uint64_t bytes) {
  std::string out;
  if (bytes >= (uint64_t{1} << 30)) {
    base::AppendFixed(out, static_cast<double>(bytes) * 9.313225746154785e-10, 1);
    out += 'G';
  } else if (bytes >= (uint64_t{1} << 20)) {
    base::AppendFixed(out, static_cast<double>(bytes) * 9.5367431640625e-7, 0);
    out += 'M';
  } else {
    base::AppendUint(out, bytes / 1024);
    out += 'K';
  }
  return out;
}

std::string degC(int64_t millidegrees, bool stale) {
  if (millidegrees <= 0) return std::string(kNA);
  std::string digits;
  base::AppendInt(digits, millidegrees / 1000);
  if (!stale) return digits;
  return base::Quote("~" + digits);
}

std::string naOrInt(int64_t v) {
  if (v <= 0) return std::string(kNA);
  std::string out;
  base::AppendInt(out, v);
  return out;
}

std::string promEsc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    base::Rune r = base::DecodeRune(text);
    if (r.rune < 0) {
      out += kReplacementChar;
    } else if (r.rune == '\n') {
      out += "\\n";
    } else if (r.rune == '"') {
      out += "\\\"";
    } else if (r.rune == '\\') {
      out += "\\\\";
    } else {
      out.append(text.substr(0, static_cast<size_t>(r.size)));
    }
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return out;
}

}  // namespace voltrim::emit
