#include "snapshot/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "snapshot/parse_internal.h"

namespace voltrim::snapshot {
namespace {

using Strings = std::vector<std::string>;

// The documented v2 example record, the same file the writer's tests produce.
std::string exampleRecord() {
  std::ifstream in(VOLTRIM_V2_EXAMPLE, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Parse, ReadsTheDocumentedExample) {
  const std::string text = exampleRecord();
  ASSERT_FALSE(text.empty()) << VOLTRIM_V2_EXAMPLE;
  Snapshot s = Parse(text);
  EXPECT_EQ(s.HeaderToken, "zentrel");
  EXPECT_EQ(s.Format, "v2");
  EXPECT_EQ(s.Sample, 3);
  EXPECT_EQ(s.TSUnixMS, 1750000002000u);
  EXPECT_EQ(s.DeclaredN, 1);
  EXPECT_EQ(s.IntervalMS, 1000);
  EXPECT_EQ(s.Raw, (RawMap{{"cards", "1"}, {"interval_ms", "1000"}, {"units", "raw"}}));
  ASSERT_EQ(s.GPUs.size(), 1u);
  const GPU& g = s.GPUs[0];
  EXPECT_EQ(g.Name, "Intel Arc Pro B70");
  EXPECT_EQ(g.Link, "Gen5 x16");
  EXPECT_EQ(g.LinkGen, 0);  // the link text is not taken apart
  EXPECT_EQ(g.Status, "limited");
  EXPECT_EQ(g.PowerMW, 229800);
  EXPECT_EQ(g.EnergyMWh, 5321712u);
  EXPECT_EQ(g.UtilPct, 98);
  EXPECT_EQ(g.EngineCMPPct, 12);
  EXPECT_EQ(g.TempCoreMC, 78000);
  EXPECT_TRUE(g.GT0Awake);
  EXPECT_FALSE(g.TempCoreStale);
  EXPECT_EQ(g.TempVRAMMC, 0);  // na
  EXPECT_EQ(g.GDDRMaxMC, 0);
  EXPECT_EQ(g.Reasons, Strings{"PL1"});
  EXPECT_TRUE(g.VRAMKnown);
  EXPECT_EQ(g.Raw.at("fan_rpm"), "2210");
  EXPECT_TRUE(g.Has("fan_rpm"));
  EXPECT_TRUE(s.Processes.empty());
  EXPECT_TRUE(s.NoneVisible);
  EXPECT_EQ(s.DeniedPIDs, 1);
  EXPECT_TRUE(s.Errs.empty());
  EXPECT_TRUE(s.CollectorKind.empty());
}

TEST(Parse, ReadsStaleCardsAndProcesses) {
  Snapshot s = Parse(
      "zentrel plain v2 sample=1 ts_unix_ms=1\n"
      "cards=1 interval_ms=1000 units=raw\n"
      "\n"
      "gpu=1 name=\"Intel Arc Pro B70\" pci=0000:83:00.0 link=\"Gen5 x16\" status=clear\n"
      "temp_core_mC=41000 temp_core_stale=1 temp_pcie_mC=45000 temp_pcie_stale=1\n"
      "gddr_min_mC=50000 gddr_avg_mC=52000 gddr_max_mC=58000 gddr_hot_ch=5 gddr_hot_mC=58000\n"
      "throttle=clear reasons=none\n"
      "\n"
      "processes:\n"
      "pid=4242 gpu=0 vram_bytes=1048576 engine_3d_pct=60 engine_blt_pct=1 engine_cmp_pct=12 "
      "engine_vid_pct=0 engine_enh_pct=0 name=\"llama server\"\n"
      "denied_pids=3\n"
      "\n"
      "end_sample\n");
  ASSERT_EQ(s.GPUs.size(), 1u);
  const GPU& g = s.GPUs[0];
  EXPECT_EQ(g.Index, 1);
  EXPECT_TRUE(g.TempCoreStale);
  EXPECT_TRUE(g.TempPCIEStale);
  EXPECT_FALSE(g.GT0Awake);
  EXPECT_EQ(g.GDDRHotCh, 5);
  EXPECT_EQ(g.GDDRAvgMC, 52000);
  EXPECT_FALSE(g.VRAMKnown);  // no vram keys at all
  EXPECT_TRUE(g.Reasons.empty());
  ASSERT_EQ(s.Processes.size(), 1u);
  EXPECT_EQ(s.Processes[0].PID, 4242);
  EXPECT_EQ(s.Processes[0].Name, "llama server");
  EXPECT_EQ(s.Processes[0].Engine3DPct, 60);
  EXPECT_EQ(s.Processes[0].EngineCMPPct, 12);
  EXPECT_EQ(s.Processes[0].VRAMBytes, 1048576u);
  EXPECT_EQ(s.DeniedPIDs, 3);  // from the line after the process list
  EXPECT_FALSE(s.NoneVisible);
}

TEST(Parse, EmptyOrUnrelatedTextGivesTheStartingSnapshot) {
  for (const char* text : {"", "\n\n", "hello world\nfoo=bar\n", "processes:\n"}) {
    Snapshot s = Parse(text);
    EXPECT_EQ(s.Format, "v2") << text;
    EXPECT_EQ(s.Version, "v2");
    EXPECT_TRUE(s.Raw.empty());
    EXPECT_TRUE(s.GPUs.empty());
    EXPECT_TRUE(s.Processes.empty());
    EXPECT_TRUE(s.HeaderToken.empty());
  }
}

TEST(Parse, CRLFReadsLikeLF) {
  const std::string text = exampleRecord();
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(Parse(crlf), Parse(text));
}

// Line-structure rules, each shown on a small record.
TEST(Parse, LineRules) {
  // A header on the second line is not a header.
  Snapshot late = Parse("\nzentrel plain v1 sample=4 ts_unix_ms=9\ncards=0\n");
  EXPECT_EQ(late.HeaderToken, "");
  EXPECT_EQ(late.Sample, 0);
  EXPECT_EQ(late.TSUnixMS, 0u);
  EXPECT_EQ(late.Format, "v2");

  // Only the first of two records is read.
  Snapshot two = Parse(exampleRecord() + "zentrel plain v2 sample=4\ncards=1\ngpu=7\n");
  EXPECT_EQ(two.Sample, 3);
  EXPECT_EQ(two.GPUs.size(), 1u);

  // Cut off before end_sample: the card being read still counts.
  Snapshot cut = Parse("x plain\ncards=1\ngpu=0 name=\"A\"\npower_mw=5");
  ASSERT_EQ(cut.GPUs.size(), 1u);
  EXPECT_EQ(cut.GPUs[0].PowerMW, 5);

  // cards= after a card row belongs to the card; gpu= in the process section is ignored.
  Snapshot s = Parse(
      "x plain\ncards=1 interval_ms=500\ngpu=0\ncards=9 power_mw=1\npower_mw=2\n"
      "processes:\ngpu=5 power_mw=3\npid=1 gpu=0\n");
  EXPECT_EQ(s.DeclaredN, 1);
  EXPECT_EQ(s.IntervalMS, 500);
  ASSERT_EQ(s.GPUs.size(), 1u);
  EXPECT_EQ(s.GPUs[0].Raw.at("cards"), "9");
  EXPECT_EQ(s.GPUs[0].PowerMW, 2);  // a repeated key keeps the later value
  EXPECT_EQ(s.Processes.size(), 1u);

  // Lines before the first card row that are not cards= are skipped.
  EXPECT_TRUE(Parse("x plain\npower_mw=4\n").GPUs.empty());
}

TEST(Parse, Header) {
  struct {
    const char* line;
    const char* token;
    const char* format;
    int64_t sample;
    uint64_t ts;
  } cases[] = {
      {"zentrel plain v2 sample=3 ts_unix_ms=17", "zentrel", "v2", 3, 17},
      {"other plain v1 v2 v1", "other", "v1", 0, 0},  // the last version word wins
      {"  w\tplain  sample=-4 ts_unix_ms=-1", "w", "v2", -4, 0},
      {"plain sample=x ts_unix_ms=99999999999999999999999", "plain", "v2", 0, UINT64_MAX},
  };
  for (auto c : cases) {
    Snapshot s = Parse(std::string(c.line) + "\n");
    EXPECT_EQ(s.HeaderToken, c.token) << c.line;
    EXPECT_EQ(s.Format, c.format) << c.line;
    EXPECT_EQ(s.Version, c.format) << c.line;
    EXPECT_EQ(s.Sample, c.sample) << c.line;
    EXPECT_EQ(s.TSUnixMS, c.ts) << c.line;
  }
}

TEST(Parse, ProcessSectionTail) {
  struct {
    const char* tail;
    bool none_visible;
    int64_t denied;
  } cases[] = {
      {"none_visible=1 denied_pids=4", true, 4},
      {"none_visible=yes denied_pids=4", false, 4},
      {"none_visible=1", true, 0},
      {"none_visible denied_pids=2", false, 2},
      {"pid=1\ndenied_pids=7", false, 7},
      {"denied_pids=na", false, 0},
  };
  for (auto c : cases) {
    Snapshot s = Parse(std::string("x plain\nprocesses:\n") + c.tail + "\nend_sample\n");
    EXPECT_EQ(s.NoneVisible, c.none_visible) << c.tail;
    EXPECT_EQ(s.DeniedPIDs, c.denied) << c.tail;
  }
  // Outside the process section the count is not taken.
  EXPECT_EQ(Parse("x plain\ndenied_pids=5\n").DeniedPIDs, 0);
}

TEST(MergeTokens, QuotingAndSeparators) {
  struct {
    const char* line;
    RawMap want;
  } cases[] = {
      {"name=\"a b\" c=1", {{"name", "a b"}, {"c", "1"}}},
      {"name=\"open to the end", {{"name", "open to the end"}}},
      {"a=1\tb=2", {{"a", "1\tb=2"}}},                          // only 0x20 separates items
      {"name=\"x\\\"y\" z=2", {{"name", "x\"y"}, {"z", "2"}}},  // an escaped quote is text
      {"name=\"t\\tx\"", {{"name", "t\tx"}}},                   // escapes are undone
      {"bare word k=v  =skip e=", {{"k", "v"}, {"e", ""}}},
      {"k=\"\"", {{"k", ""}}},
      {"a=1=2 b==", {{"a", "1=2"}, {"b", "="}}},
      {"", {}},
  };
  for (auto c : cases) EXPECT_EQ(tokenize(c.line), c.want) << c.line;
}

TEST(ParseReasons, Pieces) {
  struct {
    const char* text;
    Strings want;
  } cases[] = {
      {"PL1, THERM ,none", {"PL1", "THERM"}},
      {"na", {}},
      {" none ", {}},
      {"", {}},
      {",,PL1,", {"PL1"}},
      {"None", {"None"}},  // case-sensitive
  };
  for (auto c : cases) EXPECT_EQ(parseReasons(c.text), c.want) << c.text;
  // Inside a record an unquoted value ends at the first space.
  auto reasons = [](const char* line) {
    return Parse(std::string("x plain\ngpu=0\n") + line + "\n").GPUs.at(0).Reasons;
  };
  EXPECT_EQ(reasons("reasons=PL1,THERM"), (Strings{"PL1", "THERM"}));
  EXPECT_EQ(reasons("reasons=PL1, THERM"), Strings{"PL1"});
}

TEST(GpuFromTokens, VRAMKnownAndStaleFlags) {
  auto card = [](const char* line) { return gpuFromTokens(tokenize(line)); };
  EXPECT_TRUE(card("vram_total_bytes=0").VRAMKnown);
  EXPECT_EQ(card("vram_total_bytes=0").VRAMTotalBytes, 0u);
  EXPECT_FALSE(card("vram_total_bytes=na").VRAMKnown);
  EXPECT_FALSE(card("vram_total_bytes=").VRAMKnown);
  EXPECT_FALSE(card("gpu=0").VRAMKnown);
  EXPECT_TRUE(card("vram_total_bytes=junk").VRAMKnown);  // present, reads as 0
  EXPECT_TRUE(card("temp_core_stale=0").GT0Awake);
  EXPECT_FALSE(card("temp_core_stale=na").GT0Awake);
  EXPECT_FALSE(card("temp_core_stale=na").TempCoreStale);
  EXPECT_FALSE(card("gpu=0").GT0Awake);
  EXPECT_TRUE(card("temp_pcie_stale=1").TempPCIEStale);
  EXPECT_FALSE(card("temp_pcie_stale=yes").TempPCIEStale);
}

TEST(LenientNumbers, Integers) {
  struct {
    const char* text;
    int64_t i64;
    uint64_t u64;
  } cases[] = {
      {"42", 42, 42},
      {" 42\t", 42, 42},
      {"+7", 7, 0},  // a sign makes an unsigned reading 0
      {"-1", -1, 0},
      {"", 0, 0},
      {"na", 0, 0},
      {"12abc", 0, 0},
      {"1,5", 0, 0},
      {"1 5", 0, 0},
      {"0x10", 0, 0},
      {"-", 0, 0},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", INT64_MAX, 9223372036854775808u},
      {"-9223372036854775808", INT64_MIN, 0},
      {"-99999999999999999999", INT64_MIN, 0},
      {"18446744073709551615", INT64_MAX, UINT64_MAX},
      {"18446744073709551616", INT64_MAX, UINT64_MAX},
  };
  for (auto c : cases) {
    EXPECT_EQ(i64Safe(c.text), c.i64) << c.text;
    EXPECT_EQ(atoiSafe(c.text), c.i64) << c.text;
    EXPECT_EQ(u64Safe(c.text), c.u64) << c.text;
  }
}

TEST(LenientNumbers, Floats) {
  EXPECT_EQ(f64Safe("12.5"), 12.5);
  EXPECT_EQ(f64Safe(" -1e3 "), -1000);
  EXPECT_EQ(f64Safe(".5"), 0.5);
  EXPECT_EQ(f64Safe("na"), 0);
  EXPECT_EQ(f64Safe("1.2.3"), 0);
  EXPECT_EQ(f64Safe("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(f64Safe("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(f64Safe("Inf"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(f64Safe("NaN")));
}

TEST(Parse, V1RecordReadsOnlyTheSharedKeys) {
  Snapshot s = Parse(
      "zentrel plain v1 sample=1 ts_unix_ms=5\ncards=1 interval_ms=1000\n\n"
      "gpu=0 name=\"Intel Arc Pro B70\" pci=0000:03:00.0 link=\"Gen5 x16\" status=clear\n"
      "util_pct=12 power_w=31 temp_core=\"~45\" fan_rpm=900\n"
      "\nprocesses:\npid=9 gpu=0 vram=1.0G eng_3d=5 name=\"x\"\n\nend_sample\n");
  EXPECT_EQ(s.Format, "v1");
  ASSERT_EQ(s.GPUs.size(), 1u);
  EXPECT_EQ(s.GPUs[0].UtilPct, 12);
  EXPECT_EQ(s.GPUs[0].FanRPM, 900);
  EXPECT_EQ(s.GPUs[0].PowerMW, 0);
  EXPECT_EQ(s.GPUs[0].Raw.at("power_w"), "31");
  ASSERT_EQ(s.Processes.size(), 1u);
  EXPECT_EQ(s.Processes[0].PID, 9);
  EXPECT_EQ(s.Processes[0].VRAMBytes, 0u);
}

}  // namespace
}  // namespace voltrim::snapshot
