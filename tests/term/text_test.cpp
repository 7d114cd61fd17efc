#include "term/style/text.h"

#include <gtest/gtest.h>

#include "term/style/sanitize.h"

namespace term {
namespace {

constexpr const char* kRed = "\x1b[38;2;255;0;0m";
constexpr const char* kOff = "\x1b[0m";

TEST(Width, CountsCellsOfMixedText) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文", 4},
      {"e\u0301", 1},               // combining mark
      {"\U0001F44D\U0001F3FD", 4},  // emoji with a skin tone modifier: 2 + 2, never less
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},  // joined family, 2 + 2 + 2
      {"\U0001F1E9\U0001F1EA", 2},                        // flag
      {"\u263A\uFE0F", 2},                                // text symbol with emoji presentation
      {"\u263A", 1},
      {"#\uFE0F\u20E3", 2},  // keycap sequence after ASCII
      {"\x1b[38;2;1;2;3mab\x1b[0m", 2},
      {"\x1b]0;title\a|\x1b]8;;x\x1b\\", 1},  // OSC ended by BEL and by ST
      {"ab\ncdef\ng", 4},                     // widest line
      {"\xff", 1},                            // invalid byte stands for U+FFFD
      {"a\xe2\x82", 3},                       // truncated sequence: one cell per byte
      {"╭ ─█░▏…·", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(Width(c.text), c.want) << c.text;
}

// Width takes shortcuts for ASCII and frame glyphs; they must agree with the cluster walk
// whatever follows.
TEST(Width, ShortcutsAgreeWithTheClusterWalk) {
  auto walked = [](std::string_view s) {
    int w = 0;
    for (size_t i = 0; i < s.size();) {
      Grapheme g = NextGrapheme(s.substr(i));
      w += g.width;
      i += g.size;
    }
    return w;
  };
  const std::string followers[] = {"", "x", "\u0301", "\uFE0F", "\u200D\u2640", "\u2502", "中"};
  for (int cp = 0x2500; cp < 0x2900; ++cp) {  // frames, bars, shapes and braille, and between
    std::string glyph = {static_cast<char>(0xE0 | (cp >> 12)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
    for (const auto& f : followers) {
      for (const std::string& s : {glyph + f, "a" + f, "a" + glyph + f}) {
        EXPECT_EQ(Width(s), walked(s)) << std::hex << cp;
      }
    }
  }
}

TEST(NextGrapheme, KeepsClustersWholeAndFlagsInvalidBytes) {
  EXPECT_EQ(NextGrapheme("e\u0301x").size, 3u);
  EXPECT_EQ(NextGrapheme("\U0001F44D\U0001F3FDx").size, 8u);
  Grapheme bad = NextGrapheme("\xc3(");
  EXPECT_TRUE(bad.invalid);
  EXPECT_EQ(bad.size, 1u);
  EXPECT_EQ(bad.width, 1);
}

TEST(Truncate, CutsWholeGraphemesAndKeepsLaterEscapes) {
  const std::string red = kRed, off = kOff;
  struct Case {
    std::string text;
    int n;
    std::string want;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 4, "abc…"},
      {"abcdef", 1, "…"},
      {"abcdef", 0, ""},
      {"abcdef", -3, ""},
      {red + "abcdefghij" + off, 5, red + "abcd…" + off},
      {red + "abc" + off + red + "defghij" + off, 3, red + "ab…" + off + red + off},
      {"中文字", 4, "中…"},             // a wide character never straddles the edge
      {"ae\u0301bcd", 3, "ae\u0301…"},  // the mark stays with its letter
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 8,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467x…"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467xyz", 6, "…"},  // never split
  };
  for (const auto& c : cases) {
    std::string got = Truncate(c.text, c.n, "…");
    EXPECT_EQ(got, c.want) << c.text << " to " << c.n;
    EXPECT_LE(Width(got), c.n < 0 ? 0 : c.n);
  }
  EXPECT_EQ(Truncate("abcdef", 2, "~~~"), "");  // a tail wider than the room
}

TEST(Sanitize, ReplacesControlsFormatCharactersAndInvalidBytes) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Xorg", "Xorg"},
      {"日本語 e\u0301 \U0001F44D", "日本語 e\u0301 \U0001F44D"},
      {"\x1b]0;pwned\a", "\uFFFD]0;pwned\uFFFD"},
      {"\x1b[2J\x1b[H", "\uFFFD[2J\uFFFD[H"},
      {"a\tb\nc\rd\x7f", "a\uFFFDb\uFFFDc\uFFFDd\uFFFD"},
      {"\xc2\x9b"
       "31m",
       "\uFFFD31m"},  // the one-character CSI of C1
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"ok\xe2\x82", "ok\uFFFD\uFFFD"},
      // Format characters: bidirectional controls, joiners and invisible spaces are replaced,
      // except inside emoji sequences.
      {"abc\u202Edcba", "abc\uFFFDdcba"},
      {"\u2066x\u2069\u200Ey\u061C", "\uFFFDx\uFFFD\uFFFDy\uFFFD"},
      {"a\u200Db \u200Cc s\u200Bsh\u00ADd\uFEFF", "a\uFFFDb \uFFFDc s\uFFFDsh\uFFFDd\uFFFD"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"\U0001F469\U0001F3FD\u200D\U0001F4BB \u2764\uFE0F\u200D\U0001F525",
       "\U0001F469\U0001F3FD\u200D\U0001F4BB \u2764\uFE0F\u200D\U0001F525"},
      {"\U0001F468\u200D", "\U0001F468\uFFFD"},  // a joiner with nothing to join
      {"\U0001F468\u200Dx\u200D\U0001F469", "\U0001F468\uFFFDx\uFFFD\U0001F469"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},  // a flag
      {"a\U000E0067", "a\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.text), c.want) << c.text;
    EXPECT_EQ(IsSafe(c.text), std::string(c.text) == c.want) << c.text;
    EXPECT_TRUE(IsSafe(Sanitize(c.text)));
  }
}

}  // namespace
}  // namespace term
