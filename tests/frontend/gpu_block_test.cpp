#include "frontend/gpu_block.h"

#include <gtest/gtest.h>

#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using fixtures::fullCard;
using testing::lines;
using testing::row;
using testing::stripANSI;
using tuikit::layout::Width;

const Theme kT = tuikit::theme::Default();

std::string block(const snapshot::GPU& g, int w, const PeakMap& pwr = {}, const PeakMap& tmp = {}) {
  viewInput in = testing::input({}, w, 40);
  in.peakPwr = pwr;
  in.peakTmp = tmp;
  return renderGPUBlock(w, in, g);
}

int count(std::string_view s, std::string_view glyph) {
  int n = 0;
  for (size_t i = s.find(glyph); i != std::string_view::npos; i = s.find(glyph, i + 1)) ++n;
  return n;
}

TEST(GPUBlock, RowsOfAHealthyCard) {
  const auto g = fullCard(0);
  struct Case {
    std::string got, want;
  } cases[] = {
      {idLine(kT, g, "Gen5 x16"), "DEV  pci 0000:03:00.0 · link Gen5 x16 · status clear"},
      {clockRow(kT, g), "CLK  gfx 2400MHz · req 2400MHz · rng 400-2800 · media rc6 · mreq 0MHz"},
      {powerRow(kT, g, 180000),
       "PWR  card 123W · cap 250W · pkg 99W · peak 180W · fan 1450rpm · wh 12.3"},
      {memoryRow(kT, g), "MEM  used 8.0G · total 32.0G · pct 25%"},
      {tempRow(kT, g, 52000), "TMP  core 46°C · vram 52°C · mctl 48°C · pcie 40°C · peak 52°C"},
      {gddrRow(kT, g, 96), "GDDR  50 51 49 58 52 50 47 51"},
      {gddrRow(kT, g, 28), "GDDR min 47°C · avg 51°C · max 58°C · hot ch3"},
      {engineRow(kT, g), "ENG  3d 42% · blt 2% · cmp 7% · vid 0% · enh 0%"},
      {throttleRow(kT, g, false), "THR  ● clear"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripANSI(c.got), c.want);
}

TEST(GPUBlock, MissingReadings) {
  auto g = fullCard(0);
  g.VRAMKnown = false;
  g.Raw.clear();
  g.GDDRMaxMC = 0;
  g.TempCoreStale = true;
  g.ClkGTMHz = 0;
  g.ClkGTReqMHz = 0;
  EXPECT_EQ(stripANSI(memoryRow(kT, g)), "MEM  VRAM unavailable");
  EXPECT_EQ(stripANSI(gddrRow(kT, g, 96)), "GDDR n/a");
  EXPECT_EQ(fanText(g), "—");
  EXPECT_EQ(
      stripANSI(tempRow(kT, g, 0)),
      "TMP  core ~46°C · vram 52°C · mctl 48°C · pcie 40°C · peak 0°C  (~ = parked, GT in C6)");
  EXPECT_EQ(stripANSI(clockRow(kT, g)).find("CLK  gfx rc6 · req 0MHz ·"), 0u);
  auto vramLane = lines(stripANSI(block(g, 100)))[5];
  EXPECT_EQ(count(vramLane, "█"), 0);
  EXPECT_EQ(count(vramLane, "░"), 82);
  EXPECT_NE(vramLane.find("▏    n/a │"), std::string::npos) << vramLane;
}

TEST(GPUBlock, GeometryAndLanesAtWidth100) {
  auto g = fullCard(0);
  const std::string b = block(g, 100);
  auto ls = lines(b);
  ASSERT_EQ(ls.size(), static_cast<size_t>(gpuBlockLines()));
  for (const auto& l : ls) EXPECT_EQ(Width(l), 100);
  auto plain = lines(stripANSI(b));
  EXPECT_EQ(
      plain[0], "╭ GPU0 · Intel Arc Pro " + [] {
        std::string s;
        for (int i = 0; i < 100 - 20 - 7 - 6; ++i) s += "─";
        return s;
      }() + " ● clear ╮");
  EXPECT_EQ(count(plain[2], "█"), 41);  // UTIL 50 % of 82 cells
  EXPECT_EQ(count(plain[2], "░"), 41);
  EXPECT_NE(plain[2].find("▏    50% │"), std::string::npos);
  EXPECT_EQ(count(plain[4], "█"), 43);  // TEMP 52 °C of 100 on 82 cells
}

TEST(GPUBlock, LanesAndStatus) {
  auto lane = [](const snapshot::GPU& g, int line) {
    return lines(stripANSI(block(g, 100)))[static_cast<size_t>(line)];
  };
  auto g = fullCard(0);
  g.CapMW = 0;
  EXPECT_EQ(count(lane(g, 3), "█"), 0);
  g.CapMW = 250000;
  g.PowerMW = 300000;
  EXPECT_EQ(count(lane(g, 3), "█"), 82);
  g.TempMaxMC = 45000;
  EXPECT_EQ(count(lane(g, 4), "█"), 37);  // 45 % of 82, rounded
  EXPECT_NE(lane(g, 4).find("45°C"), std::string::npos);
  g.Downtrained = true;
  EXPECT_NE(lane(g, 1).find("link Gen5 x16 ↓ · status"), std::string::npos);

  auto limited = fullCard(1);
  limited.Status = "Limited";
  limited.Throttle = "";
  auto top = lines(block(limited, 100))[0];
  EXPECT_NE(top.find(term::Style().Foreground(kT.Bad).Render("● LIMITED")), std::string::npos);
  EXPECT_NE(lane(limited, 1).find("status limited"), std::string::npos);
  EXPECT_NE(lane(limited, 12).find("THR  ● LIMITED  none"), std::string::npos);
  limited.Reasons = {"PL1", "THERM"};
  EXPECT_NE(lane(limited, 12).find("● LIMITED  PL1,THERM"), std::string::npos);

  // The status dot needs 40 cells.
  EXPECT_EQ(lines(stripANSI(block(g, 39)))[0].find("●"), std::string::npos);
  EXPECT_NE(lines(stripANSI(block(g, 40)))[0].find("● clear ╮"), std::string::npos);
}

TEST(GPUBlock, HeatStripNeedsRoomAndHighlightsTheHotChannelBelow70) {
  auto g = fullCard(0);
  EXPECT_NE(stripANSI(gddrRow(kT, g, 29)).find(" 50 51"), std::string::npos);
  EXPECT_NE(stripANSI(gddrRow(kT, g, 28)).find("min 47°C"), std::string::npos);
  // Same at the block level: w 33 leaves 29 inner cells.
  EXPECT_NE(stripANSI(block(g, 33)).find("GDDR  50"), std::string::npos);
  EXPECT_NE(stripANSI(block(g, 32)).find("GDDR min"), std::string::npos);

  // The opening sequence of a cell in these colours.
  const auto hot = [](Color bg, Color fgc) {
    std::string cell = term::Style().Background(bg).Foreground(fgc).Render("x");
    return cell.substr(0, cell.find('x'));
  };
  g.GDDRChannels[3] = 69999;
  EXPECT_EQ(count(gddrRow(kT, g, 96), hot(kT.KeycapBg, kT.Gold)), 1);
  g.GDDRChannels[3] = 70000;
  EXPECT_EQ(count(gddrRow(kT, g, 96), hot(kT.KeycapBg, kT.Gold)), 0);
  EXPECT_EQ(count(gddrRow(kT, g, 96), hot(kT.Warn, kT.Background)), 1);
}

TEST(GPUBlock, ShownPeaksNeverGoBelowTheCollectorsOwn) {
  auto g = fullCard(0);
  g.PeakMW = 200000;
  PeakMap pwr{{0, 180000}}, tmp{{0, 61000}};
  std::string b = stripANSI(block(g, 100, pwr, tmp));
  EXPECT_NE(b.find("peak 200W"), std::string::npos);
  EXPECT_NE(b.find("peak 61°C"), std::string::npos);
  pwr[0] = 250000;
  EXPECT_NE(stripANSI(block(g, 100, pwr, tmp)).find("peak 250W"), std::string::npos);
  PeakMap other{{5, 999000}};
  EXPECT_NE(stripANSI(block(g, 100, other, other)).find("peak 200W"), std::string::npos);
}

TEST(GPUBlock, OutsideTextCannotReachTheTerminalRaw) {
  auto g = fullCard(0);
  g.Name = "Evil\x1b]0;owned\a Card";
  g.PCI = "\x1b[2J";
  g.Link = "Gen5\nx16";
  g.Status = "limited";
  g.Reasons = {"PL1\x1b[31m"};
  std::string b = block(g, 100);
  for (const auto& l : lines(b)) {
    EXPECT_EQ(stripANSI(l).find('\x1b'), std::string::npos);
    EXPECT_EQ(l.find("\x1b]"), std::string::npos);
    EXPECT_EQ(l.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(Width(l), 100);
  }
  EXPECT_EQ(lines(b).size(), static_cast<size_t>(gpuBlockLines()));
  EXPECT_NE(stripANSI(b).find("GPU0 · Evil\uFFFD]0;owned\uFFFD"), std::string::npos);
}

}  // namespace
}  // namespace voltrim::frontend
