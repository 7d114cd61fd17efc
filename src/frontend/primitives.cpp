/*
 * Builds the terminal text the dashboard's blocks are drawn from. Widths are measured in display
 * cells with the layout kit's Width and Truncate, not in bytes. Colours come from the Theme
 * through term::Style. Panels are put together from topBorder, panelLine and panelBottom, and
 * every panel line is filled to width - 4 inner cells on the Surface colour.
 */
#include "frontend/primitives.h"

#include <cstdio>

#include "base/text.h"
#include "telvaros-tui-kit/layout/width.h"
#include "term/style/text.h"

namespace voltrim::frontend {

using tuikit::layout::Truncate;
using tuikit::layout::Width;

int max0(int n) { return n > 0 ? n : 0; }

std::string decimal(int64_t v) {
  std::string s;
  base::AppendInt(s, v);
  return s;
}

term::Style fg(const Theme& t, Color c) { return tuikit::theme::Fg(t, c); }

std::string repeat(std::string_view glyph, int n) {
  std::string out;
  if (n <= 0) return out;
  const size_t total = glyph.size() * static_cast<size_t>(n);
  out.reserve(total);
  out = glyph;
  while (out.size() * 2 <= total) out.append(out);  // doubling: a few copies, not n appends
  out.append(out.data(), total - out.size());
  return out;
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    // With no further line feed, the npos length takes the rest of the text, so "a\n" gives "a"
    // and "".
    out.push_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

std::string bgSpaces(Color color, int n) {
  if (n <= 0) return {};
  return term::Style().Background(color).Render(std::string(static_cast<size_t>(n), ' '));
}

std::string padR(std::string_view text, int n) {
  int w = Width(text);
  // A text of width n or more goes through Truncate, and only narrower text is filled.
  if (w >= n) return Truncate(text, n);
  std::string out(text);
  out.append(static_cast<size_t>(n - w), ' ');
  return out;
}

std::string padL(std::string_view text, int n) {
  int w = Width(text);
  if (w >= n) return Truncate(text, n);
  std::string out(static_cast<size_t>(n - w), ' ');
  out += text;
  return out;
}

std::string fitANSI(std::string_view text, int n) {
  if (n >= Width(text)) return std::string(text);
  return term::Truncate(text, n, kEllipsis);
}

std::string padBG(std::string_view text, int n, Color color) {
  int w = Width(text);
  // Text that fits is filled with coloured spaces. Text that is too wide is cut, then topped up
  // with whatever cells the cut left short of n.
  if (w <= n) return std::string(text) + bgSpaces(color, n - w);
  std::string out = fitANSI(text, n);
  out += bgSpaces(color, n - Width(out));
  return out;
}

std::string muted(std::string_view text, const Theme& t) { return fg(t, t.TextMuted).Render(text); }

std::string seg(std::string_view label, std::string_view value, const Theme& t) {
  std::string head(label);
  head += ' ';
  std::string out = fg(t, t.TextMuted).Render(head);
  fg(t, t.Value).RenderTo(out, value);
  return out;
}

std::string kvRow(std::string_view label, const std::vector<std::string>& values, const Theme& t) {
  std::string out = fg(t, t.Bronze).Render(padR(label, 4));
  out += ' ';
  const std::string sep = fg(t, t.BorderMuted).Render(kSep);
  bool first = true;
  for (const auto& v : values) {
    // Empty values are skipped, so no separator is doubled and none leads the row.
    if (v.empty()) continue;
    if (!first) out += sep;
    out += v;
    first = false;
  }
  return out;
}

void appendBar(std::string& out, double pct, int n, const Theme& t) {
  appendBar(out, pct, n, t, t.BarFill);
}

void appendBar(std::string& out, double pct, int n, const Theme& t, Color fill) {
  // This test is false for NaN and for negative values, so both draw an empty bar.
  if (!(pct >= 0)) pct = 0;  // a percentage that is not a number draws an empty bar
  if (pct > 100) pct = 100;
  // Rounds to the nearest cell: pct 50 with n = 7 gives 3.5 + 0.5 = 4 filled cells and 3 empty
  // ones.
  int f = static_cast<int>(pct / 100 * n + 0.5);
  if (f > n) f = n;
  fg(t, fill).RenderTo(out, repeat("█", f));
  fg(t, t.BarEmpty).RenderTo(out, repeat("░", n - f));
}

std::string barLane(std::string_view label, std::string_view value, int width, double pct,
                    const Theme& t) {
  // The 14 fixed cells are the 4-cell label, a space, two edge marks, a space and the 6-cell
  // value. The bar keeps at least 4 cells.
  const int n = width - 14 < 4 ? 4 : width - 14;
  const term::Style end = fg(t, t.BorderMuted);
  std::string out = fg(t, t.Bronze).Render(padR(label, 4));
  out += ' ';
  end.RenderTo(out, "▏");
  appendBar(out, pct, n, t);
  end.RenderTo(out, "▏");
  out += ' ';
  fg(t, t.Value).RenderTo(out, padL(value, 6));
  return out;
}

std::string heatCell(int64_t milliC, bool hot, const Theme& t) {
  // Integer division truncates, so 84999 milli-degrees shows as 84 and takes Warn, not Bad.
  int64_t c = milliC / 1000;
  Color bg = t.ChipBg, fgc = t.Value;
  if (c >= 85) {
    bg = t.Bad, fgc = t.Background;
  } else if (c >= 70) {
    bg = t.Warn, fgc = t.Background;
  } else if (hot) {
    bg = t.KeycapBg, fgc = t.Gold;
  }
  char text[32];
  std::snprintf(text, sizeof text, " %2lld", static_cast<long long>(c));
  term::Style style = term::Style().Background(bg).Foreground(fgc);
  // Without a palette (NO_COLOR) the alarm shows reversed and the hottest channel bold.
  if (!bg.Set && c >= 70) {
    style.Reverse();
  } else if (!bg.Set && hot) {
    style.Bold();
  }
  return style.Render(text);
}

std::string topBorder(int width, std::string_view title, std::string_view right, Color bg,
                      const Theme& t) {
  const term::Style border = term::Style().Foreground(t.Border).Background(bg);
  const int rw = Width(right);
  // Six cells go to the frame around the title and right text: "╭ ", a space, a space and " ╮".
  // Without a right text the fill is width - tw - 4 dashes, so width 20 with title "GPU" gives 13
  // dashes.
  const std::string cut = Truncate(title, max0(width - rw - 6));
  const int tw = Width(cut);
  std::string out = border.Render("╭ ");
  tuikit::theme::TitleStyle(t).Background(bg).RenderTo(out, cut);
  if (right.empty()) {
    border.RenderTo(out, " " + repeat("─", max0(width - tw - 4)) + "╮");
    return out;
  }
  border.RenderTo(out, " " + repeat("─", max0(width - tw - rw - 6)) + " ");
  out += right;
  border.RenderTo(out, " ╮");
  return out;
}

namespace {

term::Style panelBorder(const Theme& t) {
  return term::Style().Foreground(t.Border).Background(t.Surface);
}

void appendPanelLine(std::string& out, int width, std::string_view entry, const Theme& t,
                     std::string_view left, std::string_view rightEdge) {
  out += left;
  out += padBG(entry, width - 4, t.Surface);
  out += rightEdge;
}

}  // namespace

std::string panelLine(int width, std::string_view entry, const Theme& t) {
  // A width of at least 8 keeps the inner width, width - 4, at 4 cells or more.
  if (width < 8) width = 8;
  const term::Style border = panelBorder(t);
  std::string out;
  appendPanelLine(out, width, entry, t, border.Render("│") + bgSpaces(t.Surface, 1),
                  bgSpaces(t.Surface, 1) + border.Render("│"));
  return out;
}

std::string panelBottom(int width, const Theme& t) {
  if (width < 8) width = 8;
  return panelBorder(t).Render("╰" + repeat("─", width - 2) + "╯");
}

std::string panel(int width, std::string_view title, std::string_view right,
                  const std::vector<std::string>& lines, const Theme& t) {
  if (width < 8) width = 8;
  const term::Style border = panelBorder(t);
  const std::string left = border.Render("│") + bgSpaces(t.Surface, 1);
  const std::string rightEdge = bgSpaces(t.Surface, 1) + border.Render("│");
  std::string out = topBorder(width, title, right, t.Surface, t);
  // One allocation for the whole panel: each line takes its text, its edges and at most
  // width cells of filling (with its two sequences); the bottom edge is 3-byte glyphs.
  size_t size = out.size() + 3 * static_cast<size_t>(width) + 64;
  for (const auto& line : lines) {
    size += line.size() + left.size() + rightEdge.size() + static_cast<size_t>(width) + 48;
  }
  out.reserve(size);
  for (const auto& line : lines) {
    out += '\n';
    appendPanelLine(out, width, line, t, left, rightEdge);
  }
  out += '\n';
  out += panelBottom(width, t);
  return out;
}

term::Style markStyle(Color bg, Color fgc) {
  term::Style s = term::Style().Background(bg).Foreground(fgc);
  // Reverse video stands in for the missing background colour.
  if (!bg.Set) s.Reverse();
  return s;
}

}  // namespace voltrim::frontend
