// The frame writer's bytes go through a real terminal emulator; after every frame the
// emulated screen must show exactly that frame, characters and colours, whatever came before.
#include "term/runtime/frame.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace term {
namespace {

struct RGB {
  uint8_t r, g, b;
  bool operator==(const RGB&) const = default;
};

// A run of text in one colour; no colour means the terminal's default.
struct Span {
  Span(std::string t, std::optional<RGB> f = {}, std::optional<RGB> b = {})
      : text(std::move(t)), fg(f), bg(b) {}
  std::string text;  // characters one cell wide
  std::optional<RGB> fg, bg;
};
using Row = std::vector<Span>;

constexpr RGB kGold{0xff, 0xbf, 0x00};
constexpr RGB kDark{0x0a, 0x09, 0x04};
constexpr RGB kRed{0xff, 0x55, 0x55};

std::string sgr(const std::optional<RGB>& c, int base) {
  if (!c) return "";
  return "\x1b[" + std::to_string(base) + ";2;" + std::to_string(c->r) + ";" +
         std::to_string(c->g) + ";" + std::to_string(c->b) + "m";
}

std::string encode(const std::vector<Row>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); i++) {
    if (i) out += '\n';
    for (const Span& s : rows[i]) {
      const bool coloured = s.fg || s.bg;
      out += sgr(s.fg, 38) + sgr(s.bg, 48) + s.text + (coloured ? "\x1b[0m" : "");
    }
  }
  return out;
}

// The code points of UTF-8 text (the test's own text is valid).
std::u32string codePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x3f >> (n - 1));
    for (int k = 1; k < n; k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out += cp;
    i += n;
  }
  return out;
}

struct Cell {
  char32_t ch = U' ';
  std::optional<RGB> fg, bg;
};

class Screen {
 public:
  Screen(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    // The modes the terminal session sets before the first frame: no line wrapping.
    feed("\x1b[?7l");
  }
  ~Screen() { vterm_free(vt_); }
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  Cell at(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    Cell out;
    if (c.chars[0]) out.ch = c.chars[0];
    out.fg = colour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
    out.bg = colour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
    return out;
  }

  // The cells the rows should produce on an empty screen of this size.
  void expectShows(const std::vector<Row>& rows, const std::string& step) const {
    for (int r = 0; r < rows_; r++) {
      std::vector<Cell> want(cols_);
      int checked = cols_;
      if (r < static_cast<int>(rows.size())) {
        int col = 0;
        for (const Span& s : rows[r]) {
          for (char32_t ch : codePoints(s.text)) {
            if (col < cols_) want[col] = Cell{ch, s.fg, s.bg};
            col++;
          }
        }
        // A row too wide is cut at the edge; its last column shows whichever of the
        // overflowing characters came last, as terminals do.
        if (col > cols_) checked = cols_ - 1;
      }
      for (int c = 0; c < checked; c++) {
        const Cell got = at(r, c);
        ASSERT_EQ(got.ch, want[c].ch) << step << " row " << r << " col " << c;
        ASSERT_EQ(got.fg, want[c].fg) << step << " row " << r << " col " << c;
        ASSERT_EQ(got.bg, want[c].bg) << step << " row " << r << " col " << c;
      }
    }
  }

 private:
  std::optional<RGB> colour(VTermColor col, bool is_default) const {
    if (is_default) return std::nullopt;
    vterm_screen_convert_color_to_rgb(screen_, &col);
    return RGB{col.rgb.red, col.rgb.green, col.rgb.blue};
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

TEST(FrameWriter, EmulatedScreenMatchesEveryFrame) {
  constexpr int kRows = 6, kCols = 20;
  Screen screen(kRows, kCols);
  FrameWriter w;
  const std::vector<std::pair<const char*, std::vector<Row>>> steps = {
      {"first",
       {{{"╭ ", kGold, kDark}, {"GPU", kGold}},
        {{"util ", {}}, {"42%", kRed}},
        {{"proc table row"}}}},
      {"shorter rows, one gone",
       {{{"╭ ", kGold, kDark}, {"GPU", kGold}}, {{"util ", {}}, {"7%", kGold}}}},
      {"more rows than the screen",
       {{{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}, {{"e"}}, {{"f"}}, {{"g"}}}},
      {"rows wider than the screen", {{{"0123456789abcdefghijKLMN", kGold}}, {{""}}, {{"x"}}}},
      {"full last row, last column kept",
       {{{"top"}},
        {{""}},
        {{""}},
        {{""}},
        {{""}},
        {{"0123456789abcdefghi", {}}, {"Z", kRed, kDark}}}},
      {"empty", {}},
  };
  for (const auto& [name, rows] : steps) {
    screen.feed(w.Frame(encode(rows), kRows));
    screen.expectShows(
        std::vector<Row>(rows.begin(), rows.begin() + std::min<size_t>(rows.size(), kRows)), name);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FrameWriter, RepaintAfterInvalidateClearsForeignOutput) {
  Screen screen(4, 10);
  FrameWriter w;
  const std::vector<Row> rows = {{{"one", kGold}}, {{"two"}}};
  screen.feed(w.Frame(encode(rows), 4));
  screen.feed("\x1b[3;1Hnoise\x1b[1;1HXX");  // something else wrote on the screen
  w.Invalidate();
  screen.feed(w.Frame(encode(rows), 4));
  screen.expectShows(rows, "repaint");
}

TEST(FrameWriter, UnchangedFrameWritesNothing) {
  FrameWriter w;
  const std::string frame = encode({{{"header", kGold}}, {{"power 120W"}}, {{"footer"}}});
  EXPECT_FALSE(w.Frame(frame, 24).empty());
  EXPECT_EQ(w.Frame(frame, 24), "");
}

TEST(FrameWriter, OneChangedValueRewritesOnlyItsRow) {
  FrameWriter w;
  const std::string row1 = "\x1b[38;2;255;191;0mheader line with many words\x1b[0m";
  const std::string row3 = "footer line with keys and more words";
  w.Frame(row1 + "\npower 120W\n" + row3, 24);
  const std::string out = w.Frame(row1 + "\npower 121W\n" + row3, 24);
  EXPECT_EQ(out.find("header"), std::string::npos);
  EXPECT_EQ(out.find("footer"), std::string::npos);
  EXPECT_NE(out.find("power 121W"), std::string::npos);
  EXPECT_EQ(out.rfind(kSyncBegin, 0), 0u);
  EXPECT_TRUE(out.ends_with(kSyncEnd));
  // The brackets, a cursor move and a row erase around the new text.
  EXPECT_LE(out.size(), std::string("power 121W").size() + 32);
}

}  // namespace
}  // namespace term
