#include "base/number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/unicode.h"

namespace voltrim::base {

bool ParseUint64(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool ParseInt64(std::string_view s, int64_t* out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t mag;
  if (!ParseUint64(s, &mag)) return false;
  constexpr auto kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (mag > kMaxPos + 1) return false;
    *out = mag == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  } else {
    if (mag > kMaxPos) return false;
    *out = static_cast<int64_t>(mag);
  }
  return true;
}

namespace {

// digits ( '.' digits? )? | '.' digits, then an optional exponent.
bool isDecimalFloat(std::string_view s) {
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, exp_digits++;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

bool ParseFloat64(std::string_view s, double* out, bool* range_error) {
  if (range_error) *range_error = false;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  double v;
  if (EqualFoldASCII(s, "inf") || EqualFoldASCII(s, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (EqualFoldASCII(s, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!isDecimalFloat(s)) return false;
    std::string copy(s);
    v = std::strtod(copy.c_str(), nullptr);  // correctly rounded; C locale
    if (std::isinf(v) && range_error) *range_error = true;
  }
  *out = neg ? -v : v;
  return true;
}

void AppendFixed(std::string& out, double v, int decimals) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  // glibc's printf formats the exact binary value and rounds halves to even.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::string FormatFixed(double v, int decimals) {
  std::string out;
  AppendFixed(out, v, decimals);
  return out;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

void AppendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

}  // namespace voltrim::base
