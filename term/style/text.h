// Display width and cutting of terminal text, cell by cell. Widths and grapheme clusters come
// from the Unicode tables of utf8proc: East Asian wide characters take 2 cells, combining
// marks and other zero-width characters 0. An emoji sequence (modifiers, joiners, variation
// selector 16, flags) counts as the widest a terminal may draw it, so that no line drawn
// from these widths can wrap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// One user-perceived character at the start of a text.
struct Grapheme {
  size_t size = 0;       // bytes it takes (at least 1 for a non-empty text)
  int width = 0;         // cells it takes
  bool invalid = false;  // a byte that is not valid UTF-8, standing for U+FFFD (1 cell)
};

// The grapheme cluster that s (not empty) starts with. Escape sequences get no special
// treatment here: ESC is a zero-width control and what follows it counts as text.
Grapheme NextGrapheme(std::string_view s);

// Length of the escape sequence s starts with (s[0] is ESC): CSI up to its final byte, OSC
// and other string sequences up to BEL or ESC \, otherwise ESC and one more character.
size_t EscapeLength(std::string_view s);

// Cells the text takes on a terminal: escape sequences count 0, and for a text of several
// lines the widest line counts.
int Width(std::string_view s);

// The text cut to at most n cells with tail at its end, keeping escape sequences. A text no
// wider than n comes back unchanged; otherwise whole graphemes are kept while they fit in n
// minus the tail's width, then the tail follows, then every escape sequence after the cut
// (without its text) so that colours opened before the cut are closed. A tail wider than n
// gives the empty text.
std::string Truncate(std::string_view s, int n, std::string_view tail);

}  // namespace term
