#include "snapshot/format.h"

#include "base/text.h"

namespace voltrim::snapshot {

std::string Watts(int64_t mw) {
  if (mw <= 0) return "0W";
  // (mw + 500) / 1000, with the half decided on the remainder so the top of the range
  // cannot overflow.
  int64_t w = mw / 1000 + (mw % 1000 >= 500 ? 1 : 0);
  return std::to_string(w) + "W";
}

std::string Celsius(int64_t mc, bool stale) {
  // (mc + 500) / 1000 or (mc - 500) / 1000, with the half decided on the remainder (which
  // has the sign of mc) so the ends of the range cannot overflow.
  int64_t d = mc / 1000;
  const int64_t rem = mc % 1000;
  if (rem >= 500) {
    d++;
  } else if (rem <= -500) {
    d--;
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

std::string WattHoursNumber(uint64_t uj) {
  const double wh = static_cast<double>(uj) / 3.6e9;
  return base::FormatFixed(wh, wh < 9.995 ? 2 : wh < 999.95 ? 1 : 0);
}

std::string WattHours(uint64_t uj) { return WattHoursNumber(uj) + "Wh"; }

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
