// The value rules the writers share, at their edges.
#include "emit/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/writer.h"
#include "emit/line_writer.h"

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

// Text from outside (a process may name itself anything) reaches a parser or a terminal only
// as printable characters: the exposition's three escapes, U+FFFD for every other control
// character and every invalid byte.
TEST(Format, PromEsc) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"gpu-worker", "gpu-worker"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nbreak", "line\\nbreak"},
      {"tab\tcr\r", "tab" + fffd + "cr" + fffd},
      {std::string("nul\0bel\a", 8), "nul" + fffd + "bel" + fffd},
      {"\x1b]52;c;aGk=\a", fffd + "]52;c;aGk=" + fffd},  // a clipboard write
      {"del\x7f c1\xc2\x9b", "del" + fffd + " c1" + fffd},
      {"bad\xff\xc3", "bad" + fffd + fffd},                              // each invalid byte
      {"\xc3\xbc \xe2\x82\xac \u00a0", "\xc3\xbc \xe2\x82\xac \u00a0"},  // printable is kept
  };
  for (const auto& c : cases) EXPECT_EQ(promEsc(c.in), c.want) << c.in;
}

// An unquoted value cannot end early or bring keys of its own: "0000:03:00.0 status=limited"
// must stay one value.
TEST(Format, AppendUnquoted) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"0000:03:00.0", "0000:03:00.0"},
      {"PL1,VR_HOT", "PL1,VR_HOT"},
      {"", ""},
      {"0000:03:00.0 status=limited", "0000:03:00.0?status?limited"},
      {"a\"b", "a?b"},
      {std::string("\t\n\r\0\x1b\x7f", 6), "??????"},
      {"c1\xc2\x9b bad\xff", "c1??bad?"},
      {"caf\xc3\xa9\\", "caf\xc3\xa9\\"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendUnquoted(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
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
    LineWriter line(w);
    emitThrottleLine(line, g);
    EXPECT_EQ(w.Text(), c.want) << c.status;
  }
}

}  // namespace
}  // namespace voltrim::emit
