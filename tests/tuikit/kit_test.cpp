/*
 * Pins the tui-kit theme, layout helpers and components to exact output, mostly 24-bit ANSI
 * strings. In them 38;2;r;g;b sets the foreground, 48;2;r;g;b the background, 1 bold, 7 reverse
 * video and 0 resets. The default theme kT feeds every colour-dependent test, and fg builds the
 * expected text for a foreground-only style.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "telvaros-tui-kit/components/card.h"
#include "telvaros-tui-kit/components/help.h"
#include "telvaros-tui-kit/components/pill.h"
#include "telvaros-tui-kit/components/status.h"
#include "telvaros-tui-kit/layout/width.h"
#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit {
namespace {

using theme::Theme;
const Theme kT = theme::Default();

std::string fg(const char* hex, std::string_view text) {
  return term::Style().Foreground(theme::Hex(hex)).Render(text);
}

TEST(Theme, DefaultIsTheAmberPaletteEveryTime) {
  struct Field {
    const char* name;
    // A pointer to a Color member of Theme, so one loop can read and compare every field by name.
    theme::Color Theme::*colour;
    const char* hex;
  };
  constexpr Field kPalette[] = {
      {"Background", &Theme::Background, "#050505"},
      {"Surface", &Theme::Surface, "#0a0904"},
      {"SurfaceRaised", &Theme::SurfaceRaised, "#151105"},
      {"SurfaceGlass", &Theme::SurfaceGlass, "#211801"},
      {"SurfaceInset", &Theme::SurfaceInset, "#120d02"},
      {"SurfaceRow", &Theme::SurfaceRow, "#1a1303"},
      {"SurfaceRowAlt", &Theme::SurfaceRowAlt, "#100c03"},
      {"Border", &Theme::Border, "#9a6b00"},
      {"BorderBright", &Theme::BorderBright, "#d7a900"},
      {"BorderMuted", &Theme::BorderMuted, "#5a4300"},
      {"Gold", &Theme::Gold, "#ffbf00"},
      {"Bronze", &Theme::Bronze, "#9a6b00"},
      {"Title", &Theme::Title, "#ffbf00"},
      {"Text", &Theme::Text, "#e8e0cf"},
      {"TextMuted", &Theme::TextMuted, "#a8997a"},
      {"Value", &Theme::Value, "#f6a400"},
      {"Good", &Theme::Good, "#5fd46a"},
      {"Warn", &Theme::Warn, "#f6a400"},
      {"Bad", &Theme::Bad, "#ff5555"},
      {"ChipBg", &Theme::ChipBg, "#261b03"},
      {"ChipBorder", &Theme::ChipBorder, "#7a5a00"},
      {"ChipValue", &Theme::ChipValue, "#ffbf00"},
      {"KeycapBg", &Theme::KeycapBg, "#3a2d00"},
      {"KeycapBorder", &Theme::KeycapBorder, "#9a6b00"},
      {"KeycapText", &Theme::KeycapText, "#ffbf00"},
      {"TabActiveBg", &Theme::TabActiveBg, "#211801"},
      {"TabActiveText", &Theme::TabActiveText, "#ffbf00"},
      {"TabActiveBorder", &Theme::TabActiveBorder, "#d7a900"},
      {"TabInactiveBg", &Theme::TabInactiveBg, "#0a0904"},
      {"TabInactiveText", &Theme::TabInactiveText, "#a8997a"},
      {"TabInactiveBorder", &Theme::TabInactiveBorder, "#9a6b00"},
      {"TabBandBg", &Theme::TabBandBg, "#0c0902"},
      {"StatusBarBg", &Theme::StatusBarBg, "#0c0902"},
      {"GoodBadgeBg", &Theme::GoodBadgeBg, "#113d18"},
      {"GoodBadgeText", &Theme::GoodBadgeText, "#5fd46a"},
      {"NeutralBadgeBg", &Theme::NeutralBadgeBg, "#3a2d00"},
      {"NeutralBadgeText", &Theme::NeutralBadgeText, "#e8e0cf"},
      {"BarFill", &Theme::BarFill, "#f6a400"},
      {"BarEmpty", &Theme::BarEmpty, "#3a2d00"},
  };
  // This holds only while Theme is nothing but Color fields with no padding, so adding a colour
  // without a table row stops compilation. With the duplicate check below, each member appears
  // exactly once.
  static_assert(std::size(kPalette) * sizeof(theme::Color) == sizeof(Theme),
                "every colour of the theme is in the table");
  EXPECT_EQ(theme::Default(), theme::Default());
  EXPECT_EQ(kT.Background, (term::Color{0x05, 0x05, 0x05, true}));
  for (size_t i = 0; i < std::size(kPalette); ++i) {
    const Field& f = kPalette[i];
    EXPECT_TRUE((kT.*f.colour).Set) << f.name;
    EXPECT_EQ(kT.*f.colour, theme::Hex(f.hex)) << f.name;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(f.colour, kPalette[j].colour) << f.name << " twice";
  }
}

TEST(Theme, Styles) {
  // Title is bold plus Gold, #ffbf00 as 255;191;0, and text uses Text, #e8e0cf as 232;224;207.
  EXPECT_EQ(theme::TitleStyle(kT).Render("X"), "\x1b[1;38;2;255;191;0mX\x1b[0m");
  EXPECT_EQ(theme::TextStyle(kT).Render("X"), "\x1b[38;2;232;224;207mX\x1b[0m");
  term::Style s = theme::Fg(kT, kT.Good);
  EXPECT_EQ(s, term::Style().Foreground(kT.Good));  // nothing but the foreground
  EXPECT_FALSE(s.GetBold());
  EXPECT_FALSE(s.GetBackground().Set);
  EXPECT_EQ(s.GetPaddingHorizontal() + s.GetPaddingVertical(), 0);
}

TEST(Layout, TruncateAndStack) {
  struct Case {
    std::string text;
    int max;
    std::string want;
  } cases[] = {
      {"abcdef", 4, "abc…"},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 9, "abcdef"},
      {"abcdef", 1, "…"},
      {"abcdef", 0, ""},
      {"abcdef", -2, ""},
      {"中文字", 4, "中…"},
      {"ab\xff"
       "cdef",
       4, "ab\uFFFD…"},
      // Meant for plain text: the printable part of a sequence counts as cells.
      {"\x1b[31mabcdef", 4, "\x1b[31…"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout::Truncate(c.text, c.max), c.want) << c.text;
  EXPECT_EQ(layout::Width(layout::Truncate("中文字", 4)), 3);

  // Stack drops empty blocks and joins the rest with one blank line, so all-empty input gives ""
  // and inner newlines stay as they are.
  EXPECT_EQ(layout::Stack({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(layout::Stack({"", ""}), "");
  EXPECT_EQ(layout::Stack(std::vector<std::string>{}), "");
  EXPECT_EQ(layout::Stack({"x\ny", "z"}), "x\ny\n\nz");
}

TEST(Components, TitlesPillsAndHelp) {
  const std::string head = theme::TitleStyle(kT).Render(" GPU ");
  // " GPU " is five cells, so a width of 10 leaves five rule characters in BorderMuted. At width 3
  // the title comes back whole, not cut.
  EXPECT_EQ(components::SectionTitle("GPU", 10, kT), head + fg("#5a4300", "─────"));
  EXPECT_EQ(components::SectionTitle("GPU", 3, kT), head);
  EXPECT_EQ(layout::Width(components::SectionTitle("GPU", 10, kT)), 10);

  // A keycap is bold KeycapText on KeycapBg with one space on each side. HelpRow adds the
  // description in Text after two spaces.
  const std::string cap = "\x1b[1;38;2;255;191;0;48;2;58;45;0m Q \x1b[0m";
  EXPECT_EQ(components::Keycap("Q", kT), cap);
  EXPECT_EQ(components::HelpRow("Q", "quit", kT), cap + fg("#e8e0cf", "  quit"));

  // Help pads " Help " (six cells) with a six-character rule to width 12. Rows follow on single
  // newlines, and no rows gives the title alone with no trailing newline.
  const std::string title = "\x1b[1;38;2;255;191;0m Help \x1b[0m\x1b[38;2;90;67;0m──────\x1b[0m";
  EXPECT_EQ(components::Help("Help", {}, 12, kT), title);
  EXPECT_EQ(components::Help("Help", {{"q", "quit"}, {"?", "help"}}, 12, kT),
            title +
                "\n"
                "\x1b[1;38;2;255;191;0;48;2;58;45;0m q \x1b[0m\x1b[38;2;232;224;207m  quit\x1b[0m\n"
                "\x1b[1;38;2;255;191;0;48;2;58;45;0m ? \x1b[0m\x1b[38;2;232;224;207m  help\x1b[0m");
}

TEST(Components, DotStatusColourComesFromTheStateAlone) {
  using namespace components;
  struct Case {
    std::string label;
    State state;
    std::string want;
  } cases[] = {
      {"", StateWarn, fg("#f6a400", "● warn")},
      {"", StateOK, fg("#5fd46a", "● ok")},
      {"", StateBad, fg("#ff5555", "● bad")},
      {"", 7, fg("#a8997a", "● —")},
      {"", -1, fg("#a8997a", "● —")},
      {"", StateNeutral, fg("#a8997a", "● —")},
      {"LIMITED", StateBad, fg("#ff5555", "● LIMITED")},
      {"clear", StateOK, fg("#5fd46a", "● clear")},
  };
  for (const auto& c : cases) EXPECT_EQ(DotStatus(c.label, c.state, kT), c.want) << c.state;
}

// Without colours (NO_COLOR), the states that ask for attention stand out by reverse video.
TEST(Components, DotStatusWithoutColoursReversesWarnAndBad) {
  using namespace components;
  // The Theme is value-initialized, so no colour codes appear in any expected output, and ok and
  // neutral come back as bare text.
  const theme::Theme none{};
  EXPECT_EQ(DotStatus("LIMITED", StateBad, none), "\x1b[7m● LIMITED\x1b[0m");
  EXPECT_EQ(DotStatus("", StateWarn, none), "\x1b[7m● warn\x1b[0m");
  EXPECT_EQ(DotStatus("clear", StateOK, none), "● clear");
  EXPECT_EQ(DotStatus("", StateNeutral, none), "● —");
}

}  // namespace
}  // namespace tuikit
