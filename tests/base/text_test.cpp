#include "base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace voltrim::base {
namespace {

TEST(Quote, EscapesWhatIsNotPrintableAndKeepsEveryScript) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"Intel Arc Pro B70", R"("Intel Arc Pro B70")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\xff", R"("\xff")"},                  // invalid byte
      {"a\xc3(", R"("a\xc3(")"},              // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
      {"\u00a0", R"("\u00a0")"},              // no-break space is not printable
      {"\u200b", R"("\u200b")"},              // zero-width space (format)
      {"\u0085", R"("\u0085")"},              // C1 control
      {"gr\u00fc\u00df \u65e5\u672c", "\"gr\u00fc\u00df \u65e5\u672c\""},
      {"\U0001F600", "\"\U0001F600\""},   // emoji is a symbol
      {"\U000E0001", R"("\U000e0001")"},  // language tag (format)
      {"e\u0301", "\"e\u0301\""},         // combining mark
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(ParseInt, StrictDecimal) {
  struct Case {
    std::string in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0", true, 0},
      {"+250", true, 250},
      {"-7", true, -7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"1_000", false, 0},
      {"1,000", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = -99;
    EXPECT_EQ(ParseInt64(c.in, &v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.in;
    }
  }
  uint64_t u;
  EXPECT_TRUE(ParseUint64("18446744073709551615", &u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(ParseUint64("18446744073709551616", &u));
  EXPECT_FALSE(ParseUint64("+1", &u));
  EXPECT_FALSE(ParseUint64("-1", &u));
}

TEST(ParseFloat, Forms) {
  double v;
  bool range;
  EXPECT_TRUE(ParseFloat64("16.0", &v));
  EXPECT_EQ(v, 16.0);
  EXPECT_TRUE(ParseFloat64("-.5e1", &v));
  EXPECT_EQ(v, -5.0);
  EXPECT_TRUE(ParseFloat64("+3.", &v));
  EXPECT_EQ(v, 3.0);
  EXPECT_TRUE(ParseFloat64("Infinity", &v));
  EXPECT_TRUE(std::isinf(v));
  EXPECT_TRUE(ParseFloat64("NaN", &v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(ParseFloat64("-1e400", &v, &range));
  EXPECT_TRUE(range);
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
  for (const char* bad : {"", ".", "e5", "1e", "1,5", "12abc", "0x1p3", " 1", "na"}) {
    EXPECT_FALSE(ParseFloat64(bad, &v)) << bad;
  }
}

TEST(FormatFixed, RoundsExactValueHalvesToEven) {
  struct Case {
    double v;
    int decimals;
    std::string want;
  } cases[] = {
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {36.5, 0, "36"},
      {37.5, 0, "38"},
      {45.5, 0, "46"},
      {44.5, 0, "44"},
      {99.6, 0, "100"},
      {-0.4, 0, "-0"},
      {0.25, 1, "0.2"},
      {0.35, 1, "0.3"},  // 0.35 is below the half in
                         // binary
      {0.45, 1, "0.5"},  // 0.45 is above the half in binary
      {1023.95, 1, "1024.0"},
      {532.7, 1, "532.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.decimals), c.want) << c.v;
  EXPECT_EQ(FormatFixed(std::nan(""), 0), "NaN");
  EXPECT_EQ(FormatFixed(-INFINITY, 1), "-Inf");
}

TEST(TrimAndFields, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \u00a0\u3000"), "x y");
  EXPECT_EQ(TrimSpace("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(TrimSpace("x\xff"), "x\xff");
  EXPECT_EQ(TrimSpace(""), "");
  auto f = Fields("  Intel  Arc\u2003Pro\tB70 ");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "Intel");
  EXPECT_EQ(f[2], "Pro");
  EXPECT_EQ(f[3], "B70");
  EXPECT_TRUE(Fields(" \t ").empty());
  EXPECT_EQ(ToLower("PROBE Native \u00c4"), "probe native \u00e4");
}

}  // namespace
}  // namespace voltrim::base
