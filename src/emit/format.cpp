#include "emit/format.h"

#include "base/text.h"
#include "emit/line_writer.h"
#include "snapshot/format.h"

namespace voltrim::emit {

namespace {
constexpr std::string_view kNA = "na";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
}  // namespace

// Every label value, the card's included, takes the exposition's own escapes, so text from
// outside can neither break the line nor carry a control character to a parser.
std::string promCardLabels(const snapshot::GPU& g) {
  std::string out = "gpu=\"";
  base::AppendInt(out, g.Index);
  out += "\",pci=\"";
  appendPromEsc(out, g.PCI);
  out += "\",name=\"";
  appendPromEsc(out, g.Name);
  out += '"';
  return out;
}

std::string promProcessLabels(const snapshot::Process& p) {
  std::string out = "pid=\"";
  base::AppendInt(out, p.PID);
  out += "\",gpu=\"";
  base::AppendInt(out, p.GPUIndex);
  out += "\",name=\"";
  appendPromEsc(out, p.Name);
  out += '"';
  return out;
}

void appendScaled(std::string& out, uint64_t units, int decimals) {
  uint64_t scale = 1;
  for (int i = 0; i < decimals; i++) scale *= 10;
  base::AppendUint(out, units / scale);
  uint64_t frac = units % scale;
  if (frac == 0) return;
  out += '.';
  for (uint64_t digit = scale / 10; digit > 0 && frac > 0; digit /= 10) {
    out += static_cast<char>('0' + frac / digit);
    frac %= digit;
  }
}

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
  return gpu.Limited() ? snapshot::kStatusLimited : snapshot::kStatusClear;
}

bool hasGDDR(const snapshot::GPU& gpu) { return gpu.GDDRMaxMC > 0; }

void emitThrottleLine(LineWriter& line, const snapshot::GPU& gpu) {
  if (!gpu.Limited()) {
    line.s("throttle=clear reasons=none").end();
    return;
  }
  line.s("throttle=limited reasons=").v(snapshot::ReasonsText(gpu.Reasons)).end();
}

void emitProcessTail(LineWriter& line, const snapshot::Snapshot& snap, bool root) {
  if (snap.Processes.empty()) {
    line.s("none_visible=1 denied_pids=").d(snap.DeniedPIDs).end();
  } else if (!root && snap.DeniedPIDs > 0) {
    // Only without root rights can a process be hidden; for root the count would mislead.
    line.s("denied_pids=").d(snap.DeniedPIDs).end();
  }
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

namespace {

// C0 controls, DEL and the C1 controls: the code points a terminal or a line-based parser may
// act on.
bool isControl(int32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

// The one rule for outside text in the exposition and in JSON: what is not valid UTF-8, and a
// control character other than LF, becomes U+FFFD.
bool replaced(int32_t r) { return r < 0 || (r != '\n' && isControl(r)); }

}  // namespace

void appendPromEsc(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const base::Rune r = base::DecodeRune(text);
    if (r.rune == '\n') {
      out += "\\n";
    } else if (r.rune == '"') {
      out += "\\\"";
    } else if (r.rune == '\\') {
      out += "\\\\";
    } else if (replaced(r.rune)) {
      out += kReplacementChar;
    } else {
      out.append(text.substr(0, static_cast<size_t>(r.size)));
    }
    text.remove_prefix(static_cast<size_t>(r.size));
  }
}

std::string_view cleanText(std::string_view text, std::string& scratch) {
  bool copying = false;  // only from the first replaced character on: most text is clean
  for (size_t at = 0; at < text.size();) {
    const base::Rune r = base::DecodeRune(text.substr(at));
    const auto size = static_cast<size_t>(r.size);
    if (replaced(r.rune)) {
      if (!copying) scratch.assign(text.substr(0, at));
      copying = true;
      scratch += kReplacementChar;
    } else if (copying) {
      scratch.append(text.substr(at, size));
    }
    at += size;
  }
  return copying ? std::string_view(scratch) : text;
}

std::string promEsc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendPromEsc(out, text);
  return out;
}

void appendUnquoted(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const base::Rune r = base::DecodeRune(text);
    if (r.rune < 0 || r.rune == ' ' || r.rune == '"' || r.rune == '=' || isControl(r.rune)) {
      out += '?';
    } else {
      out.append(text.substr(0, static_cast<size_t>(r.size)));
    }
    text.remove_prefix(static_cast<size_t>(r.size));
  }
}

}  // namespace voltrim::emit
