// The small pieces every dashboard block is drawn from: padding and fitting by display
// width, labelled rows, bar lanes, temperature cells and rounded panels. Each returns
// terminal text (lines joined by a line feed, colours as escape sequences).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/view.h"

namespace voltrim::frontend {

// The horizontal separator between segments.
inline constexpr std::string_view kSep = " · ";
// The end marker of fitted text.
inline constexpr std::string_view kEllipsis = "…";

int max0(int n);
// "%d"
std::string decimal(int64_t v);
// The frontend's name for a style with only a foreground colour.
term::Style fg(const Theme& t, Color c);
// The glyph n times (none for n <= 0).
std::string repeat(std::string_view glyph, int n);
// The lines of the text between its line feeds (one empty line for an empty text).
std::vector<std::string_view> splitLines(std::string_view s);

// n spaces on the colour as background; empty for n <= 0.
std::string bgSpaces(Color color, int n);
// The text filled with plain spaces to n cells, or cut to n cells with "…" when it is at
// least n wide (a text of exactly n passes through the cut unchanged).
std::string padR(std::string_view text, int n);
std::string padL(std::string_view text, int n);
// The text unchanged when it fits in n cells, else cut keeping its escape sequences.
std::string fitANSI(std::string_view text, int n);
// The text fitted to n cells and filled with spaces on the colour: exactly n wide for n >= 1.
std::string padBG(std::string_view text, int n, Color color);

std::string muted(std::string_view text, const Theme& t);
// "label " muted, then the value.
std::string seg(std::string_view label, std::string_view value, const Theme& t);
// The label in four cells, a space, and the non-empty values joined by " · ".
std::string kvRow(std::string_view label, const std::vector<std::string>& values, const Theme& t);
// A bar of n cells filled to pct of 100 (none for a percentage that is not a number), in the
// bar colour or the given one.
void appendBar(std::string& out, double pct, int n, const Theme& t);
void appendBar(std::string& out, double pct, int n, const Theme& t, Color fill);
// "LABL ▏████░░░░▏  VALUE": width cells (at least 18), the bar filled to pct of 100.
std::string barLane(std::string_view label, std::string_view value, int width, double pct,
                    const Theme& t);
// " 42" coloured by temperature: Bad from 85 °C, Warn from 70 °C, highlighted when hot.
std::string heatCell(int64_t milliC, bool hot, const Theme& t);

// The top edge of a panel with its title and an already coloured right-hand text.
std::string topBorder(int width, std::string_view title, std::string_view right, Color bg,
                      const Theme& t);
// The top and bottom edge: a panel is this many lines taller than its entries.
inline constexpr int kPanelEdges = 2;
// A rounded panel of width cells (at least 8): the top edge, one line per entry fitted to
// the inner width of width - 4 cells, and the bottom edge.
std::string panel(int width, std::string_view title, std::string_view right,
                  const std::vector<std::string>& lines, const Theme& t);
// One entry's line of such a panel, and its bottom edge: for drawing only some of its lines.
std::string panelLine(int width, std::string_view entry, const Theme& t);
std::string panelBottom(int width, const Theme& t);

// Text set apart on the background colour; drawn reversed when the palette has no colours
// (NO_COLOR), so that what the colour meant still shows.
term::Style markStyle(Color bg, Color fgc);

}  // namespace voltrim::frontend
