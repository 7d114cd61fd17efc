// Braille cells as a canvas: each cell holds two columns of four dots, so a chart drawn with
// them has twice the columns and four times the rows of the cells it takes.
#pragma once

#include <string>

namespace term {

// Dots a braille column holds.
inline constexpr int kBrailleRows = 4;

// The braille character whose left and right dot columns are filled from the bottom up to
// left and right dots (each clamped to 0 to kBrailleRows); U+2800, the blank pattern, for
// none.
std::string BrailleColumns(int left, int right);
// The same character appended to out, for a chart drawn cell by cell.
void AppendBrailleColumns(std::string& out, int left, int right);

}  // namespace term
