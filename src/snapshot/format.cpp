#include "snapshot/format.h"

#include "base/text.h"

namespace voltrim::snapshot {

std::string Watts(int64_t mw) {
  if (mw <= 0) return "0W";
  // mw + 500 cannot overflow for any reading a card reports; guard the extreme anyway.
  int64_t w = mw > INT64_MAX - 500 ? mw / 1000 : (mw + 500) / 1000;
  return std::to_string(w) + "W";
}

std::string Celsius(int64_t mc, bool stale) {
  int64_t d;
  if (mc >= 0) {
    d = mc > INT64_MAX - 500 ? mc / 1000 : (mc + 500) / 1000;
  } else {
    d = mc < INT64_MIN + 500 ? mc / 1000 : (mc - 500) / 1000;
  }
  return (stale ? "~" : "") + std::to_string(d) + "\u00b0C";
}

std::string HumanBytes(uint64_t b) {
  if (b < 1024) return std::to_string(b) + "B";
  // The ladder continues past P with E, so every 64-bit value has a unit.
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T', 'P', 'E'};
  size_t unit = 0;
  uint64_t divisor = 1024;
  uint64_t q = b / 1024;
  while (q >= 1024 && unit + 1 < sizeof kUnits) {
    q /= 1024;
    unit++;
    divisor *= 1024;
  }
  double x = static_cast<double>(b) / static_cast<double>(divisor);
  std::string out = base::FormatFixed(x, x >= 100 ? 0 : 1);
  out += kUnits[unit];
  return out;
}

std::string Percent(double p) {
  if (p < 0) p = 0;
  return base::FormatFixed(p, 0) + "%";
}

std::string ReasonsText(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return "none";
  std::string out;
  for (size_t i = 0; i < reasons.size(); i++) {
    if (i > 0) out += ',';
    out += reasons[i];
  }
  return out;
}

}  // namespace voltrim::snapshot
