#include "frontend/refresh.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace voltrim::frontend {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

nanoseconds resolveWith(const std::string& value) {
  return resolveRefresh([&](const std::string& name) {
    return name == "VOLTRIM_REFRESH_INTERVAL" ? value : std::string();
  });
}

TEST(ResolveRefresh, Table) {
  const std::map<std::string, nanoseconds> cases = {
      // Unset, unreadable, zero or negative: the default.
      {"", 2s},
      {"  ", 2s},
      {"abc", 2s},
      {"5", 2s},  // a number needs a unit
      {"0", 2s},
      {"-1s", 2s},
      {"1x", 2s},
      {".s", 2s},
      {"1.", 2s},                     // "1." has no unit
      {"9223372036854775808ns", 2s},  // one past the range
      {"3000000h", 2s},
      // Below the floor: the floor.
      {"100ms", 250ms},
      {"1ns", 250ms},
      // Taken as written, spaces around removed, no upper bound.
      {" 3s\t", 3s},
      {"30s", 30s},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1m30s", 90s},
      {"1h", std::chrono::hours(1)},
      {"+750ms", 750ms},
      {"300000us", 300ms},
      {"300000\u00b5s", 300ms},  // micro sign
      {"300000\u03bcs", 300ms},  // Greek mu
      {"1.0000000001s", 1s},     // a fraction below a nanosecond is dropped
      {"9223372036854775807ns", nanoseconds(9223372036854775807)},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(resolveWith(text).count(), want.count()) << '"' << text << '"';
  }
}

TEST(ResolveRefresh, NoLookupMeansDefault) { EXPECT_EQ(resolveRefresh(nullptr), 2s); }

TEST(ParseDuration, NegativeAndZeroForms) {
  EXPECT_EQ(parseDuration("-1.5s"), nanoseconds(-1500000000));
  EXPECT_EQ(parseDuration("-0"), nanoseconds(0));
  EXPECT_EQ(parseDuration("0s"), nanoseconds(0));
  EXPECT_FALSE(parseDuration("+"));
  EXPECT_FALSE(parseDuration("00"));
}

}  // namespace
}  // namespace voltrim::frontend
