#include "frontend/primitives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using testing::lines;
using testing::stripANSI;
using tuikit::layout::Width;

const Theme kT = tuikit::theme::Default();

std::string fgText(Color c, std::string_view s) { return term::Style().Foreground(c).Render(s); }

int count(std::string_view s, std::string_view glyph) {
  int n = 0;
  for (size_t i = s.find(glyph); i != std::string_view::npos; i = s.find(glyph, i + 1)) ++n;
  return n;
}

TEST(Primitives, PaddingAndFitting) {
  EXPECT_EQ(max0(-3), 0);
  EXPECT_EQ(max0(4), 4);
  EXPECT_EQ(bgSpaces(kT.Surface, 0), "");
  EXPECT_EQ(bgSpaces(kT.Surface, -2), "");
  EXPECT_EQ(bgSpaces(kT.Surface, 2), "\x1b[48;2;10;9;4m  \x1b[0m");

  EXPECT_EQ(padR("GPU", 4), "GPU ");
  EXPECT_EQ(padL("42%", 6), "   42%");
  EXPECT_EQ(padR("abcdefg", 4), "abc…");
  EXPECT_EQ(padL("abcdefg", 4), "abc…");
  EXPECT_EQ(padR("abcd", 4), "abcd");
  EXPECT_EQ(padR("中", 4), "中  ");

  const std::string green = fgText(kT.Good, "ok");
  EXPECT_EQ(fitANSI(green, 2), green);
  const std::string ten = fgText(kT.Good, "abcdefghij");
  EXPECT_EQ(fitANSI(ten, 5), "\x1b[38;2;95;212;106mabcd…\x1b[0m");

  for (int n : {1, 3, 10, 12}) {
    std::string p = padBG(ten, n, kT.Surface);
    EXPECT_EQ(Width(p), n) << n;
  }
  EXPECT_EQ(padBG("中文字", 4, kT.Surface), "中…" + bgSpaces(kT.Surface, 1));  // no straddling
  EXPECT_EQ(padBG("x", 0, kT.Surface), "");
}

TEST(Primitives, SegmentsAndRows) {
  EXPECT_EQ(seg("pci", "0000:03:00.0", kT),
            fgText(kT.TextMuted, "pci ") + fgText(kT.Value, "0000:03:00.0"));
  EXPECT_EQ(seg("", "v", kT), fgText(kT.TextMuted, " ") + fgText(kT.Value, "v"));
  EXPECT_EQ(stripANSI(kvRow("MEM", {"value"}, kT)), "MEM  value");
  EXPECT_EQ(kvRow("PWR", {"a", "", "b"}, kT),
            fgText(kT.Bronze, "PWR ") + " a" + fgText(kT.BorderMuted, " · ") + "b");
  EXPECT_EQ(stripANSI(kvRow("GDDRX", {}, kT)), "GDD… ");
  EXPECT_EQ(muted("m", kT), fgText(kT.TextMuted, "m"));
}

TEST(Primitives, BarLaneFillsAndClamps) {
  struct Case {
    int width;
    double pct;
    int cells, bar, filled;
  } cases[] = {
      {40, 50, 40, 26, 13},  {40, 99.9, 40, 26, 26}, {40, -5, 40, 26, 0},
      {40, 150, 40, 26, 26}, {40, NAN, 40, 26, 0},   {40, INFINITY, 40, 26, 26},
      {10, 50, 18, 4, 2},    {100, 50, 100, 86, 43}, {40, 1.9, 40, 26, 0},
  };
  for (const auto& c : cases) {
    std::string lane = barLane("UTIL", "50%", c.width, c.pct, kT);
    EXPECT_EQ(Width(lane), c.cells) << c.width << " " << c.pct;
    EXPECT_EQ(count(lane, "█"), c.filled) << c.width << " " << c.pct;
    EXPECT_EQ(count(lane, "█") + count(lane, "░"), c.bar) << c.width << " " << c.pct;
  }
  EXPECT_EQ(stripANSI(barLane("PWR", "123W", 22, 50, kT)), "PWR  ▏████░░░░▏   123W");
  // Nothing is rendered for an empty run: a full bar carries no empty-cell colour.
  EXPECT_EQ(count(barLane("X", "", 20, 100, kT), "48;2"), 0);
}

TEST(Primitives, HeatCellColoursByTemperature) {
  auto cell = [](Color bg, Color fgc, std::string_view text) {
    return term::Style().Background(bg).Foreground(fgc).Render(text);
  };
  struct Case {
    int64_t mc;
    bool hot;
    std::string want;
  } cases[] = {
      {69999, false, cell(kT.ChipBg, kT.Value, " 69")},
      {69999, true, cell(kT.KeycapBg, kT.Gold, " 69")},
      {70000, true, cell(kT.Warn, kT.Background, " 70")},
      {84999, false, cell(kT.Warn, kT.Background, " 84")},
      {85000, true, cell(kT.Bad, kT.Background, " 85")},
      {5000, false, cell(kT.ChipBg, kT.Value, "  5")},
      {103000, false, cell(kT.Bad, kT.Background, " 103")},
      {-1500, false, cell(kT.ChipBg, kT.Value, " -1")},
  };
  for (const auto& c : cases) EXPECT_EQ(heatCell(c.mc, c.hot, kT), c.want) << c.mc;
}

TEST(Primitives, Panels) {
  const term::Style border = term::Style().Foreground(kT.Border).Background(kT.Surface);
  EXPECT_EQ(topBorder(10, "T", "", kT.Surface, kT),
            border.Render("╭ ") + tuikit::theme::TitleStyle(kT).Background(kT.Surface).Render("T") +
                border.Render(" ─────╮"));
  // A long title is cut to width - 6 cells and two rule cells remain.
  EXPECT_EQ(stripANSI(topBorder(20, "A very long panel title", "", kT.Surface, kT)),
            "╭ A very long p… ──╮");
  const std::string dot = fgText(kT.Good, "● clear");
  EXPECT_EQ(stripANSI(topBorder(30, "GPU0 · x", dot, kT.Surface, kT)),
            "╭ GPU0 · x ───────── ● clear ╮");

  struct Case {
    int width;
    std::vector<std::string> body;
    int cells;
  } cases[] = {{5, {}, 8}, {5, {"abcdefgh"}, 8}, {30, {"a", fgText(kT.Bad, "b"), ""}, 30}};
  for (const auto& c : cases) {
    std::string p = panel(c.width, "Title", "", c.body, kT);
    auto ls = lines(p);
    ASSERT_EQ(ls.size(), c.body.size() + 2);
    for (const auto& l : ls) EXPECT_EQ(Width(l), c.cells) << stripANSI(l);
  }
  EXPECT_EQ(stripANSI(panel(12, "P", "", {"abcdefghijk"}, kT)),
            "╭ P ───────╮\n│ abcdefg… │\n╰──────────╯");
}

}  // namespace
}  // namespace voltrim::frontend
