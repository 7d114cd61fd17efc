#include "frontend/refresh.h"

#include <cstdint>
#include <string>

#include "base/text.h"

namespace voltrim::frontend {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // one past the largest int64

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of s as a number; false when they overflow.
bool leadingInt(std::string_view& s, uint64_t* x) {
  *x = 0;
  size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); i++) {
    if (*x > kLimit / 10) return false;
    *x = *x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (*x > kLimit) return false;
  }
  s.remove_prefix(i);
  return true;
}

// The leading digits of a fraction as a number and its scale; digits that no longer fit are
// read and ignored.
void leadingFraction(std::string_view& s, uint64_t* x, double* scale) {
  *x = 0;
  *scale = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); i++) {
    if (overflow) continue;
    if (*x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = *x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    *x = y;
    *scale *= 10;
  }
  s.remove_prefix(i);
}

uint64_t unitNS(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;  // micro sign or Greek mu
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60 * uint64_t{1000000000};
  if (u == "h") return 3600 * uint64_t{1000000000};
  return 0;
}

// One number with its unit from the front of s, in nanoseconds.
std::optional<uint64_t> numberWithUnit(std::string_view& s) {
  if (s.empty() || (s[0] != '.' && !isDigit(s[0]))) return std::nullopt;
  const size_t before = s.size();
  uint64_t v = 0;
  if (!leadingInt(s, &v)) return std::nullopt;
  const bool pre = s.size() != before;
  uint64_t f = 0;
  double scale = 1;
  bool post = false;
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    const size_t at = s.size();
    leadingFraction(s, &f, &scale);
    post = s.size() != at;
  }
  if (!pre && !post) return std::nullopt;  // "." alone
  size_t n = 0;
  while (n < s.size() && s[n] != '.' && !isDigit(s[n])) n++;
  const uint64_t unit = unitNS(s.substr(0, n));
  if (unit == 0) return std::nullopt;  // missing or unknown unit
  s.remove_prefix(n);
  if (v > kLimit / unit) return std::nullopt;
  v *= unit;
  if (f > 0) {
    v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
    if (v > kLimit) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return std::nullopt;
  uint64_t d = 0;
  while (!s.empty()) {
    const auto v = numberWithUnit(s);
    if (!v) return std::nullopt;
    d += *v;
    if (d > kLimit) return std::nullopt;
  }
  if (neg) return std::chrono::nanoseconds{static_cast<int64_t>(0 - d)};
  if (d > kLimit - 1) return std::nullopt;
  return std::chrono::nanoseconds{static_cast<int64_t>(d)};
}

std::chrono::nanoseconds resolveRefresh(const base::GetenvFunc& getenv) {
  if (!getenv) return kDefaultRefresh;
  const std::string value = getenv(kRefreshVar);
  const std::string_view text = base::TrimSpace(value);
  if (text.empty()) return kDefaultRefresh;
  const auto d = parseDuration(text);
  if (!d || d->count() <= 0) return kDefaultRefresh;
  if (*d < kMinRefresh) return kMinRefresh;
  return *d;
}

}  // namespace voltrim::frontend
