#include "term/style/style.h"

#include <gtest/gtest.h>

#include "term/style/color.h"

namespace term {
namespace {

TEST(ParseHex, ReadsSixHexDigitsAndRefusesEverythingElse) {
  EXPECT_EQ(ParseHex("#ffbf00"), (Color{255, 191, 0, true}));
  EXPECT_EQ(ParseHex("#0A0904"), (Color{10, 9, 4, true}));
  for (const char* bad : {"", "ffbf00", "#ffbf0", "#ffbf000", "#ffbg00", "#-fbf00", "#+fbf00",
                          "# fbf00", "#0xbf00"}) {
    EXPECT_FALSE(ParseHex(bad).Set) << bad;
  }
}

TEST(Style, RendersAttributesAsOneSequenceAndResets) {
  const Color gold = ParseHex("#ffbf00");
  const Color bg = ParseHex("#3a2d00");
  struct Case {
    Style style;
    std::string text, want;
  } cases[] = {
      {Style(), "plain", "plain"},
      {Style().Foreground(gold), "Q", "\x1b[38;2;255;191;0mQ\x1b[0m"},
      {Style().Background(bg), "  ", "\x1b[48;2;58;45;0m  \x1b[0m"},
      {Style().Bold(), "b", "\x1b[1mb\x1b[0m"},
      {Style().Background(bg).Foreground(gold).Bold().Padding(0, 1), "Q",
       "\x1b[1;38;2;255;191;0;48;2;58;45;0m Q \x1b[0m"},
      // Each line carries its own sequences; empty runs stay bare.
      {Style().Foreground(gold), "a\n\nbc",
       "\x1b[38;2;255;191;0ma\x1b[0m\n\n\x1b[38;2;255;191;0mbc\x1b[0m"},
      {Style().Foreground(gold), "", ""},
      {Style().Padding(1, 1), "ab\nc", "    \n ab \n c \n    "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.Render(c.text), c.want) << c.text;
}

TEST(Style, IsAValue) {
  Style base = Style().Foreground(ParseHex("#e8e0cf"));
  Style bold = base;
  bold.Bold();
  EXPECT_FALSE(base.GetBold());
  EXPECT_TRUE(bold.GetBold());
  std::string out = "x";
  base.RenderTo(out, "y");
  EXPECT_EQ(out, "x" + base.Render("y"));
}

}  // namespace
}  // namespace term
