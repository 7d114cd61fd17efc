#include "gpu/fdinfo.h"

#include <gtest/gtest.h>

#include "fixtures/tree.h"

namespace voltrim::gpu {
namespace {

using namespace std::string_literals;

TEST(Fdinfo, RealDriverText) {
  fixtures::ClientSpec c;
  c.id = 19;
  c.residentVram0 = "52 MiB";
  c.cycles = {2815338, 0, 7, 0, 0};
  c.totalCycles = {161939617290, 161939617317, 161939617329, 161939617325, 161939617330};
  c.capacity = {1, 1, 4, 2, 2};
  fdinfoRec r = parseFdinfoText(fixtures::FdinfoText(c));
  EXPECT_TRUE(r.isXe);
  EXPECT_TRUE(r.hasID);
  EXPECT_EQ(r.clientID, 19u);
  EXPECT_EQ(r.pdev, "0000:03:00.0");
  EXPECT_EQ(r.vramBytes, 52u << 20);
  EXPECT_EQ(r.engines.cycles, c.cycles);
  EXPECT_EQ(r.engines.totalCycles, c.totalCycles);
  EXPECT_EQ(r.engines.capacity, (std::array<uint64_t, 5>{0, 0, 4, 2, 2}));  // absent when 1
}

TEST(Fdinfo, LineRules) {
  fdinfoRec r = parseFdinfoText(
      "drm-driver:\ti915\r\n"
      "drm-driver:\txe\r\n"   // a later line overrides
      "drm-client-id:\t-4\n"  // not unsigned: ignored
      "no colon here\n"
      "drm-resident-vram0:\t512 MiB\n"
      "drm-resident-vram1: 262144 KiB\n"
      "drm-resident-vram:  7 pages\n"  // unknown unit: the bare number
      "drm-cycles-rcs:\t100 ns\n"      // first field only
      "drm-cycles-bcs:\t1\t2\n"        // tabs do not split: unparsable
      "drm-cycles-xcs:\t5\n"           // unknown class
      "drm-cycles-ccs:\tgarbage\n"
      "drm-engine-capacity-vcs:\t2\n"
      "drm-total-cycles-vecs:\t18446744073709551615\n"
      " drm-pdev:\t0000:04:00.0\n"  // key with a leading space is another key
      "drm-pdev:\t0000:03:00.0");   // last line without a newline
  EXPECT_TRUE(r.isXe);
  EXPECT_FALSE(r.hasID);
  EXPECT_EQ(r.vramBytes, 805306368u + 7);
  EXPECT_EQ(r.engines.cycles, (std::array<uint64_t, 5>{100, 0, 0, 0, 0}));
  EXPECT_EQ(r.engines.capacity[3], 2u);
  EXPECT_EQ(r.engines.totalCycles[4], 18446744073709551615u);
  EXPECT_EQ(r.pdev, "0000:03:00.0");
}

TEST(Fdinfo, ParseSize) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"4096 KiB", 4194304},
      {"7 pages", 7},
      {"2 MiB", 2097152},
      {"1 gb", 1073741824},
      {"3 kB", 3072},
      {"0", 0},
      {"", 0},
      {"x KiB", 0},
      {"-1 KiB", 0},
      {"5\tMIB", 5242880},
      {" 12\u00a0\u2003MiB extra", 12582912},  // Unicode white space separates fields
      {"9 \u212aiB", 9},                       // units are ASCII: a Kelvin sign is no k
  };
  for (auto [text, want] : cases) EXPECT_EQ(parseSize(text), want) << text;
  EXPECT_EQ(firstField("12 34"), "12");
  EXPECT_EQ(firstField("12\t34"), "12\t34");
  EXPECT_EQ(engIndex("vecs"), 4);
  EXPECT_EQ(engIndex("RCS"), -1);
}

TEST(Fdinfo, GarbageNeverHurts) {
  std::string text = "drm-driver:\txe\ndrm-client-id:\t3\n"s + std::string(1000, '\0') +
                     "\ndrm-pdev:\t0000:03:00.0\0junk\n"s +
                     "drm-cycles-rcs:\t99999999999999999999999\n";
  fdinfoRec r = parseFdinfoText(text);
  EXPECT_EQ(r.clientID, 3u);
  EXPECT_EQ(r.pdev, "0000:03:00.0\0junk"s);
  EXPECT_EQ(r.engines.cycles[0], 0u);
}

// A line over 64 KiB ends the reading; what came before stands. The file layer, which
// reads in chunks, must agree with the text parser.
TEST(Fdinfo, OverlongLineEndsTheReading) {
  for (size_t len : {kMaxFdinfoLine - 20, kMaxFdinfoLine + 1, 3 * kMaxFdinfoLine}) {
    std::string text =
        "drm-client-id:\t3\nx-pad:" + std::string(len - 6, 'a') + "\ndrm-driver:\txe\n";
    const bool readsOn = len <= kMaxFdinfoLine;
    fdinfoRec fromText = parseFdinfoText(text);
    EXPECT_EQ(fromText.clientID, 3u) << len;
    EXPECT_EQ(fromText.isXe, readsOn) << len;

    fixtures::TempDir d;
    fixtures::WriteFile(d / "fdinfo", text);
    fdinfoRec fromFile = parseFdinfo(d / "fdinfo");
    EXPECT_EQ(fromFile.clientID, 3u) << len;
    EXPECT_EQ(fromFile.isXe, readsOn) << len;
  }
}

TEST(Fdinfo, FileLayer) {
  fixtures::TempDir d;
  EXPECT_FALSE(parseFdinfo(d / "missing").hasID);
  std::string text;
  for (int i = 0; i < 2000; i++)
    text += "pad-" + std::to_string(i) + ":\t" + std::to_string(i) + "\n";
  text += "drm-client-id:\t77\n";  // beyond the first chunk
  fixtures::WriteFile(d / "big", text);
  EXPECT_EQ(parseFdinfo(d / "big").clientID, 77u);
}

// Files that go on, or never answer, in place of an fdinfo: the reading ends, and the text
// parser sees the same record as the file layer.
TEST(Fdinfo, EndlessAndBlockingFiles) {
  fixtures::TempDir d;
  fixtures::Symlink("/dev/zero", d / "zero");
  fixtures::MakeFifo(d / "fifo");
  for (const char* name : {"zero", "fifo"}) {
    fdinfoRec r = parseFdinfo(d / name);
    EXPECT_FALSE(r.hasID) << name;
    EXPECT_FALSE(r.isXe) << name;
  }
  // Short lines past the cap: the line cut by it and everything after are not read.
  std::string text = "drm-client-id:\t5\n";
  while (text.size() < kMaxFdinfoBytes - 8) text += "pad:\t0\n";
  text += "drm-driver:\txe\ndrm-pdev:\t0000:03:00.0\n";
  ASSERT_GT(text.size(), kMaxFdinfoBytes);
  fixtures::WriteFile(d / "long", text);
  for (const fdinfoRec& r : {parseFdinfoText(text), parseFdinfo(d / "long")}) {
    EXPECT_EQ(r.clientID, 5u);
    EXPECT_FALSE(r.isXe);
    EXPECT_EQ(r.pdev, "");
  }
}

}  // namespace
}  // namespace voltrim::gpu
