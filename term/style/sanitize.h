// Making outside text safe to put on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace term {

// The placeholder shown in place of a control character or a byte that is not UTF-8.
inline constexpr std::string_view kPlaceholder = "\xef\xbf\xbd";  // U+FFFD

// Whether the text can be drawn as it is: valid UTF-8 without C0 controls, DEL, C1 controls
// or format characters outside emoji sequences.
bool IsSafe(std::string_view s);

// The text with every C0 control (tab and line feed included), DEL, C1 control, invalid
// UTF-8 byte and format character replaced by U+FFFD. Names and messages from other programs
// or the kernel go through this before they are measured or drawn, so none of them can start
// an escape sequence that recolours, moves the cursor on or retitles the user's terminal, nor
// hide in it or reorder the line with invisible characters (bidirectional controls, joiners,
// zero-width spaces). Only emoji sequences keep theirs: a joiner between two pictographs and
// the tag letters after one.
std::string Sanitize(std::string_view s);

}  // namespace term
