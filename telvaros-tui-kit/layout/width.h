// Width-aware layout of plain text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tuikit::layout {

// Cells the text takes (escape sequences 0, wide characters 2, the widest line).
int Width(std::string_view s);

// Plain text cut to at most max cells with "…" at the end; a text that fits comes back
// unchanged and max of 0 or below gives the empty text. Whole characters (grapheme
// clusters) are kept while they fit in max - 1 cells, so a wide character at the edge is
// dropped whole; an invalid byte is kept as U+FFFD. Escape sequences are not recognised.
std::string Truncate(std::string_view s, int max);

// The non-empty blocks joined with one blank line between them.
std::string Stack(std::initializer_list<std::string_view> blocks);
std::string Stack(const std::vector<std::string>& blocks);

}  // namespace tuikit::layout
