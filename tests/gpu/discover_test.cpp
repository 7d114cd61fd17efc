#include "gpu/discover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/tree.h"
#include "gpu/sample.h"

namespace voltrim::gpu {
namespace {

using fixtures::AddCard;
using fixtures::CardSpec;
using fixtures::PCIHop;
using fixtures::TempDir;
using fixtures::WriteFile;

CardSpec cardAt(const std::string& name, const std::string& bdf) {
  CardSpec s;
  s.name = name;
  s.chain = {{"0000:00:01.0", "", "", "", ""}, {bdf, "", "", "", ""}};
  return s;
}

TEST(Discover, KeepsOnlyB70CardDirectories) {
  TempDir sys;
  CardSpec other = cardAt("card0", "0000:02:00.0");
  other.vendor = "0x10de\n";
  AddCard(sys.Path(), other);
  fixtures::MakeDirs(sys / "class/drm/card0-DP-1");
  fixtures::MakeDirs(sys / "class/drm/renderD128");
  AddCard(sys.Path(), cardAt("card1", "0000:03:00.0"));
  auto cards = discover(Options{sys.Path(), ""});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].idx, 0);
  EXPECT_EQ(cards[0].drmPath, sys / "class/drm/card1");
  EXPECT_EQ(cards[0].pci, "0000:03:00.0");
  EXPECT_EQ(cards[0].devReal, resolveDir(sys / "devices/pci0000:00/0000:00:01.0/0000:03:00.0"));
}

TEST(Discover, IndexFollowsByteWiseNameOrder) {
  TempDir sys;
  AddCard(sys.Path(), cardAt("card2", "0000:03:00.0"));
  AddCard(sys.Path(), cardAt("card10", "0000:83:00.0"));
  auto cards = discover(Options{sys.Path(), ""});
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].pci, "0000:83:00.0");
  EXPECT_EQ(cards[1].pci, "0000:03:00.0");
  EXPECT_EQ(cards[1].idx, 1);
}

TEST(Discover, VendorAndDeviceIgnoreCase) {
  struct {
    const char* vendor;
    const char* device;
    bool b70;
  } cases[] = {
      {"0x8086\n", "0xE223", true}, {"0X8086", "0xe223\n", true}, {"0x8086", "0xe222", false},
      {"0x10de", "0xe223", false},  {"", "0xe223", false},
  };
  for (const auto& c : cases) {
    TempDir sys;
    CardSpec s;
    s.vendor = c.vendor;
    s.device = c.device;
    AddCard(sys.Path(), s);
    EXPECT_EQ(discover(Options{sys.Path(), ""}).size(), c.b70 ? 1u : 0u) << c.vendor << c.device;
  }
  TempDir sys;
  auto p = AddCard(sys.Path(), CardSpec{});
  ::unlink((p.dev + "/device").c_str());
  EXPECT_TRUE(discover(Options{sys.Path(), ""}).empty());
}

TEST(Discover, AddressFromDirectoryNameWhenUeventHasNone) {
  for (const auto& [bdf, want] : std::vector<std::pair<std::string, std::string>>{
           {"0000:03:00.0", "0000:03:00.0"}, {"gpu0", "?"}}) {
    TempDir sys;
    CardSpec s = cardAt("card0", bdf);
    s.ueventSlot = false;
    AddCard(sys.Path(), s);
    auto cards = discover(Options{sys.Path(), ""});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].pci, want);
  }
}

// Root port -> switch up port -> switch down port -> GPU, as a card behind a switch shows.
std::vector<PCIHop> switchChain(const std::string& rootMax) {
  return {{"0000:00:01.0", "16.0 GT/s PCIe", "16", rootMax, "16"},
          {"0000:01:00.0", "16.0 GT/s PCIe", "16", "32.0 GT/s PCIe", "16"},
          {"0000:02:01.0", "2.5 GT/s PCIe", "1", "", ""},
          {"0000:03:00.0", "2.5 GT/s PCIe", "1", "2.5 GT/s PCIe", "1"}};
}

TEST(Discover, HostLinkIsWidestFastestOnTheChain) {
  struct {
    std::string rootMax;
    std::string link;
    int64_t genMax;
    int64_t widthMax;
    bool downtrained;
  } cases[] = {
      {"16.0 GT/s PCIe", "Gen4 x16", 4, 16, false},
      {"32.0 GT/s PCIe", "Gen4 x16", 5, 16, true},
  };
  for (const auto& c : cases) {
    TempDir sys;
    CardSpec s;
    s.chain = switchChain(c.rootMax);
    AddCard(sys.Path(), s);
    auto cards = discover(Options{sys.Path(), ""});
    ASSERT_EQ(cards.size(), 1u);
    auto g = staticGPU(cards[0]);
    EXPECT_EQ(g.Link, c.link) << c.rootMax;
    EXPECT_EQ(g.LinkGenMax, c.genMax) << c.rootMax;
    EXPECT_EQ(g.LinkWidthMax, c.widthMax) << c.rootMax;
    EXPECT_EQ(g.Downtrained, c.downtrained) << c.rootMax;
  }
}

TEST(Discover, NoLinkFilesGiveGen0) {
  TempDir sys;
  AddCard(sys.Path(), cardAt("card0", "0000:03:00.0"));
  auto g = staticGPU(discover(Options{sys.Path(), ""}).at(0));
  EXPECT_EQ(g.Link, "Gen0 x0");
  EXPECT_FALSE(g.Downtrained);
}

TEST(Discover, LinkSpeedText) {
  EXPECT_EQ(parseLinkSpeed("16.0 GT/s PCIe"), 16.0);
  EXPECT_EQ(parseLinkSpeed("Unknown"), 0);
  EXPECT_EQ(parseLinkSpeed(""), 0);
  EXPECT_EQ(parseLinkSpeed("1e999 GT/s"), 0);
  const std::pair<double, int64_t> gens[] = {{0, 1},  {2.5, 1}, {5, 2}, {8, 3},
                                             {16, 4}, {32, 5},  {64, 6}};
  for (auto [gts, gen] : gens) EXPECT_EQ(speedToGen(gts), gen) << gts;
}

TEST(Discover, SensorMap) {
  TempDir sys;
  CardSpec s;
  s.labels = {{1, "pkg"}, {2, "vram"},      {3, "vram_ch_0"},           {5, "vram_ch_2"},
              {6, "Pkg"}, {7, "vram_ch_x"}, {8, "vram_ch_99999999999"}, {9, "vram_ch_-1"}};
  AddCard(sys.Path(), s);
  card c = discover(Options{sys.Path(), ""}).at(0);
  EXPECT_EQ(c.sPkg, 1);
  EXPECT_EQ(c.sVram, 2);
  EXPECT_EQ(c.sMctrl, 0);
  EXPECT_EQ(c.vramCh, (std::vector<int64_t>{3, 0, 5}));
}

TEST(Discover, RealSensorLayout) {
  TempDir sys;
  CardSpec s;
  s.labels = fixtures::XeSensorLabels(16);
  AddCard(sys.Path(), s);
  card c = discover(Options{sys.Path(), ""}).at(0);
  EXPECT_EQ((std::vector<int64_t>{c.sPkg, c.sVram, c.sMctrl, c.sPcie}),
            (std::vector<int64_t>{2, 3, 4, 5}));
  ASSERT_EQ(c.vramCh.size(), 16u);
  EXPECT_EQ(c.vramCh[0], 6);
  EXPECT_EQ(c.vramCh[15], 21);
}

TEST(Discover, StaticLimits) {
  TempDir sys;
  auto p = AddCard(sys.Path(), CardSpec{});
  WriteFile(p.hwmon + "/power1_cap", "275000000\n");
  WriteFile(p.hwmon + "/power1_crit", "400000999\n");
  WriteFile(p.dev + "/tile0/gt0/freq0/rp0_freq", "2800\n");
  WriteFile(p.dev + "/tile0/gt0/freq0/rpn_freq", "400\n");
  WriteFile(p.dev + "/tile0/gt1/freq0/rp0_freq", "2000\n");
  WriteFile(p.dev + "/tile0/gt1/freq0/rpn_freq", "300\n");
  card c = discover(Options{sys.Path(), ""}).at(0);
  EXPECT_EQ(c.renderNode, "/dev/dri/renderD128");
  auto g = staticGPU(c);
  EXPECT_EQ(g.Name, "Intel Arc Pro B70");
  EXPECT_EQ(g.CapMW, 275000);
  EXPECT_EQ(g.PowerCritMW, 400000);
  EXPECT_EQ(
      (std::vector<int64_t>{g.ClkGTMinMHz, g.ClkGTMaxMHz, g.ClkMediaMinMHz, g.ClkMediaMaxMHz}),
      (std::vector<int64_t>{400, 2800, 300, 2000}));
}

TEST(Discover, HwmonOfAnotherDriverIsNotTheCards) {
  TempDir sys;
  CardSpec s;
  s.hwmonName = "nvme";
  s.renderNode = "";
  auto p = AddCard(sys.Path(), s);
  WriteFile(p.dev + "/hwmon/hwmon3/power1_cap", "275000000\n");
  WriteFile(p.dev + "/tile0/gt0/freq0/rp0_freq", "2800\n");
  card c = discover(Options{sys.Path(), ""}).at(0);
  EXPECT_EQ(c.hwmon, "");
  EXPECT_EQ(c.sPkg, 0);
  EXPECT_TRUE(c.vramCh.empty());
  EXPECT_EQ(c.capUW, 0);
  EXPECT_EQ(c.gt0RP0, 2800);
  EXPECT_EQ(c.renderNode, "");
}

TEST(Discover, BrokenTrees) {
  TempDir sys;
  EXPECT_TRUE(discover(Options{sys.Path(), ""}).empty());  // no class/drm
  // A device link that loops on itself: the card cannot be identified, and nothing hangs.
  fixtures::MakeDirs(sys / "class/drm/card0");
  fixtures::Symlink("device", sys / "class/drm/card0/device");
  EXPECT_TRUE(discover(Options{sys.Path(), ""}).empty());
  EXPECT_EQ(resolveDir(sys / "class/drm/card0/device"), sys / "class/drm/card0/device");
  // Absurd numbers in the limit files read as nothing.
  auto p = AddCard(sys.Path(), cardAt("card1", "0000:03:00.0"));
  WriteFile(p.hwmon + "/power1_cap", "999999999999999999999999\n");
  WriteFile(p.dev + "/current_link_width", "-9223372036854775808\n");
  WriteFile(p.dev + "/current_link_speed", "nan GT/s\n");
  auto cards = discover(Options{sys.Path(), ""});
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].capUW, 0);
}

TEST(Discover, EmptyOptionsMeanTheRealMounts) {
  EXPECT_EQ(Options{}.sysRoot(), "/sys");
  EXPECT_EQ(Options{}.procRoot(), "/proc");
  EXPECT_EQ((Options{"/x", "/y"}.procRoot()), "/y");
}

}  // namespace
}  // namespace voltrim::gpu
