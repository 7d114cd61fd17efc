// The value rules the writers share, at their edges.
#include "emit/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/writer.h"

namespace voltrim::emit {
namespace {

TEST(Format, HumanBytesV1) {
  struct Case {
    uint64_t bytes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {0, "0K"},
      {1023, "0K"},
      {1048575, "1023K"},
      {1048576, "1M"},
      {1073741823, "1024M"},  // the M range rounds up without moving to G
      {1073741824, "1.0G"},
      {34359738368ULL, "32.0G"},
      {18446744073709551615ULL, "17179869184.0G"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanBytesV1(c.bytes), c.want) << c.bytes;
}

TEST(Format, DegC) {
  struct Case {
    int64_t mc;
    bool stale;
    std::string want;
  };
  const std::vector<Case> cases = {
      {0, false, "na"},     {-5, true, "na"},         {999, false, "0"},
      {61999, false, "61"}, {49000, true, "\"~49\""}, {61000, true, "\"~61\""},
  };
  for (const auto& c : cases) EXPECT_EQ(degC(c.mc, c.stale), c.want) << c.mc;
}

TEST(Format, NaOrInt) {
  EXPECT_EQ(naOrInt(0), "na");
  EXPECT_EQ(naOrInt(-5), "na");
  EXPECT_EQ(naOrInt(1), "1");
}

TEST(Format, PromEsc) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"gpu-worker", "gpu-worker"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nbreak", "line\\nbreak"},
      {"tab\tcr\r", "tab\tcr\r"},                          // other controls pass through
      {"bad\xff\xc3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},      // each invalid byte becomes U+FFFD
      {"\xc3\xbc \xe2\x82\xac", "\xc3\xbc \xe2\x82\xac"},  // valid UTF-8 is kept
  };
  for (const auto& c : cases) EXPECT_EQ(promEsc(c.in), c.want) << c.in;
}

TEST(Format, LinkStatusAndInterval) {
  snapshot::GPU g;
  EXPECT_EQ(linkStr(g), "Gen0 x0");
  g.LinkGen = 4;
  g.LinkWidth = 8;
  EXPECT_EQ(linkStr(g), "Gen4 x8");
  g.Link = "Gen5 x16";
  EXPECT_EQ(linkStr(g), "Gen5 x16");

  for (const char* s : {"", "clear", "Limited", "limited "}) {
    g.Status = s;
    EXPECT_EQ(statusStr(g), "clear") << s;
  }
  g.Status = "limited";
  EXPECT_EQ(statusStr(g), "limited");

  snapshot::Snapshot snap;
  for (int64_t ms : {0, -1}) {
    snap.IntervalMS = ms;
    EXPECT_EQ(intervalMS(snap), 1000);
  }
  snap.IntervalMS = 1;
  EXPECT_EQ(intervalMS(snap), 1);
}

TEST(Format, ThrottleLine) {
  struct Case {
    std::string status;
    std::vector<std::string> reasons;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"limited", {}, "throttle=limited reasons=none\n"},
      {"limited", {"PL1", "THERM"}, "throttle=limited reasons=PL1,THERM\n"},
      {"clear", {"PL1"}, "throttle=clear reasons=none\n"},
      {"", {}, "throttle=clear reasons=none\n"},
  };
  for (const auto& c : cases) {
    snapshot::GPU g;
    g.Status = c.status;
    g.Reasons = c.reasons;
    base::StringWriter w;
    emitThrottleLine(w, g);
    EXPECT_EQ(w.Text(), c.want) << c.status;
  }
}

}  // namespace
}  // namespace voltrim::emit
