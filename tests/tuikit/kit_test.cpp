#include <gtest/gtest.h>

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
  static_assert(sizeof(Theme) == 39 * sizeof(theme::Color), "39 colours and nothing else");
  EXPECT_EQ(theme::Default(), theme::Default());
  EXPECT_EQ(kT.Background, (term::Color{0x05, 0x05, 0x05, true}));
  EXPECT_EQ(kT.BorderMuted, theme::Hex("#5a4300"));
  EXPECT_EQ(kT.Bad, theme::Hex("#ff5555"));
  EXPECT_EQ(kT.BarEmpty, theme::Hex("#3a2d00"));
  // Every field is set: a typo in the table would leave a colour unset.
  const auto* c = reinterpret_cast<const theme::Color*>(&kT);
  for (int i = 0; i < 39; ++i) EXPECT_TRUE(c[i].Set) << "field " << i + 1;
}

TEST(Theme, Styles) {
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

  EXPECT_EQ(layout::Stack({"a", "", "b"}), "a\n\nb");
  EXPECT_EQ(layout::Stack({"", ""}), "");
  EXPECT_EQ(layout::Stack(std::vector<std::string>{}), "");
  EXPECT_EQ(layout::Stack({"x\ny", "z"}), "x\ny\n\nz");
}

TEST(Components, TitlesPillsAndHelp) {
  const std::string head = theme::TitleStyle(kT).Render(" GPU ");
  EXPECT_EQ(components::SectionTitle("GPU", 10, kT), head + fg("#5a4300", "─────"));
  EXPECT_EQ(components::SectionTitle("GPU", 3, kT), head);
  EXPECT_EQ(layout::Width(components::SectionTitle("GPU", 10, kT)), 10);

  const std::string cap = "\x1b[1;38;2;255;191;0;48;2;58;45;0m Q \x1b[0m";
  EXPECT_EQ(components::Keycap("Q", kT), cap);
  EXPECT_EQ(components::HelpRow("Q", "quit", kT), cap + fg("#e8e0cf", "  quit"));

  const std::string title = components::SectionTitle("Help", 12, kT);
  EXPECT_EQ(components::Help("Help", {}, 12, kT), title);
  EXPECT_EQ(components::Help("Help", {{"q", "quit"}, {"?", "help"}}, 12, kT),
            title + "\n" + components::HelpRow("q", "quit", kT) + "\n" +
                components::HelpRow("?", "help", kT));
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

}  // namespace
}  // namespace tuikit
