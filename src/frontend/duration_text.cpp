#include "frontend/duration_text.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace voltrim::frontend {

namespace {

// Writes the fraction of v / 10^prec (without trailing zeros, with its point) ending at
// the back of the text built so far, and returns v / 10^prec.
uint64_t prependFraction(std::string& rev, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) rev += static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) rev += '.';
  return v;
}

void prependInt(std::string& rev, uint64_t v) {
  do {
    rev += static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
}

void prependUnit(std::string& rev, std::string_view unit) {
  rev.append(unit.rbegin(), unit.rend());
}

}  // namespace

std::string durationText(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string rev;  // built from the end
  if (u < 1'000'000'000) {
    int prec = 0;
    if (u < 1'000) {
      prependUnit(rev, "ns");
    } else if (u < 1'000'000) {
      prec = 3;
      prependUnit(rev, "µs");
    } else {
      prec = 6;
      prependUnit(rev, "ms");
    }
    u = prependFraction(rev, u, prec);
    prependInt(rev, u);
  } else {
    prependUnit(rev, "s");
    u = prependFraction(rev, u, 9);
    prependInt(rev, u % 60);
    u /= 60;
    if (u > 0) {
      prependUnit(rev, "m");
      prependInt(rev, u % 60);
      u /= 60;
      if (u > 0) {
        prependUnit(rev, "h");
        prependInt(rev, u);
      }
    }
  }
  if (neg) rev += '-';
  return std::string(rev.rbegin(), rev.rend());
}

std::string ageText(int64_t ms) {
  const int64_t s = ms < 0 ? 0 : ms / 1000;
  char buf[32];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(s));
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lldm%02llds", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lldh%02lldm", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60));
  }
  return buf;
}

}  // namespace voltrim::frontend
