// Screens played into a real terminal emulator: every cell must hold what the plain text
// says, so no line wraps, no sequence prints as text and the widths agree with a terminal's.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>

#include "frontend/render.h"
#include "screen_fixtures.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

using fixtures::fullCard;

struct Terminal {
  Terminal(int height, int width)
      : vt(vterm_new(height, width), vterm_free), rows(height), cols(width) {
    vterm_set_utf8(vt.get(), 1);
    screen = vterm_obtain_screen(vt.get());
    vterm_screen_reset(screen, 1);
  }

  void play(const std::string& text) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    vterm_input_write(vt.get(), crlf.data(), crlf.size());
  }

  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
    return c;
  }

  // The row as UTF-8, each cell's characters in turn (an empty cell is a space).
  std::string text(int row) const {
    std::string out;
    for (int col = 0; col < cols; ++col) {
      VTermScreenCell c = cell(row, col);
      if (c.chars[0] == 0) out += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
        uint32_t cp = c.chars[i];
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
          out +=
              {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
               static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
          out +=
              {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
      }
      if (c.width == 2) ++col;  // the right half of a wide character
    }
    return out;
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt;
  VTermScreen* screen = nullptr;
  int rows, cols;
};

bool rgbIs(VTermColor c, const Color& want) {
  return VTERM_COLOR_IS_RGB(&c) && c.rgb.red == want.R && c.rgb.green == want.G &&
         c.rgb.blue == want.B;
}

snapshot::Snapshot sample(int cards, int procs) {
  snapshot::Snapshot s;
  for (int i = 0; i < cards; ++i) s.GPUs.push_back(fullCard(i));
  if (cards > 1) s.GPUs[1].Status = "limited";
  s.Processes = fixtures::manyProcesses(procs, cards);
  if (procs >= 2) {
    s.Processes.front().Name = "\x1b]0;retitled\a\x1b[2J\x1b[Hname";
    s.Processes.back().Name = "进程 e\u0301 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA";
  }
  return s;
}

// Plays the screen into a terminal of its size and compares every row with the plain text.
void expectCells(const std::string& screen, int w, int h, const std::string& name) {
  const auto want = testing::lines(testing::stripANSI(screen));
  Terminal term(h, w);
  term.play(screen);
  ASSERT_EQ(want.size(), static_cast<size_t>(h)) << name;
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(term.text(r), want[static_cast<size_t>(r)]) << name << " row " << r + 1;
  }
}

TEST(Terminal, EveryCellHoldsThePlainText) {
  struct Case {
    int cards, procs, w, h;
    bool help;
  } cases[] = {{1, 3, 100, 40, false}, {3, 40, 120, 60, false}, {1, 5, 39, 30, false},
               {0, 0, 80, 24, false},  {1, 3, 100, 24, true},   {2, 8, 55, 70, false},
               {1, 2, 12, 10, false}};
  for (const auto& c : cases) {
    auto in = testing::input(sample(c.cards, c.procs), c.w, c.h);
    in.help = c.help;
    expectCells(render(in), c.w, c.h, std::to_string(c.w) + "x" + std::to_string(c.h));
  }
}

TEST(Terminal, EveryViewCellHoldsThePlainText) {
  for (const auto& c : testing::viewCases()) {
    expectCells(render(c.Input()), c.width, c.height, c.name);
  }
}

// Without a palette no cell has a colour; what colour marked shows by attribute.
TEST(Terminal, NoColorMarksByAttribute) {
  viewInput in = testing::simInput(4, 80, 24, ViewMode::Fleet);
  in.theme = Theme{};
  in.focus = 2;
  in.snap.GPUs[3].Status = "limited";
  Terminal term(24, 80);
  term.play(render(in));
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 80; ++c) {
      const VTermScreenCell cell = term.cell(r, c);
      ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
          << "row " << r + 1 << " column " << c + 1;
    }
  }
  // Rows 7 to 10 hold GPU0 to GPU3: the focused label is reversed and bold, the others not.
  EXPECT_EQ(term.text(8).substr(0, 8), "│ GPU2");
  EXPECT_TRUE(term.cell(8, 2).attrs.reverse);
  EXPECT_TRUE(term.cell(8, 2).attrs.bold);
  EXPECT_EQ(term.text(9).substr(0, 8), "│ GPU3");
  EXPECT_FALSE(term.cell(9, 2).attrs.reverse);
  // The limited card's state stands out reversed; a clear one does not.
  EXPECT_EQ(term.text(9).substr(9, 11), "● LIMITED");
  EXPECT_TRUE(term.cell(9, 7).attrs.reverse);
  EXPECT_FALSE(term.cell(6, 7).attrs.reverse);
  // So does it on its card panel, at the top edge and in the throttle row.
  in.view = ViewMode::Cards;
  in.focus = 3;
  Terminal panel(24, 80);
  panel.play(render(in));
  EXPECT_EQ(panel.text(5).substr(panel.text(5).size() - 15), "● LIMITED ╮");
  EXPECT_TRUE(panel.cell(5, 69).attrs.reverse);
  EXPECT_EQ(panel.text(17).substr(0, 20), "│ THR  ● LIMITED");
  EXPECT_TRUE(panel.cell(17, 7).attrs.reverse);
}

TEST(Terminal, ColoursArriveAsTrueColour) {
  const Theme t = tuikit::theme::Default();
  Terminal term(40, 100);
  term.play(render(testing::input(sample(1, 3), 100, 40)));
  // Row 1: the header's corner on the panel surface, its title bold in the title colour.
  EXPECT_TRUE(rgbIs(term.cell(0, 0).fg, t.Border));
  EXPECT_TRUE(rgbIs(term.cell(0, 0).bg, t.Surface));
  EXPECT_TRUE(rgbIs(term.cell(0, 2).fg, t.Title));
  EXPECT_TRUE(term.cell(0, 2).attrs.bold);
  // Row 8 is the UTIL lane: its first bar cell is filled, its label bronze.
  EXPECT_EQ(term.cell(7, 8).chars[0], 0x2588u);
  EXPECT_TRUE(rgbIs(term.cell(7, 8).fg, t.BarFill));
  EXPECT_TRUE(rgbIs(term.cell(7, 2).fg, t.Bronze));
  EXPECT_FALSE(term.cell(7, 2).attrs.bold);
}

}  // namespace
}  // namespace voltrim::frontend
