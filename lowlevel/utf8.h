// The one UTF-8 decoder of the tree: what counts as a character and what as a stray byte is
// the same for the %q quoting, the parsers, the terminal's widths and its key decoder.
#pragma once

#include <cstdint>
#include <string_view>

namespace lowlevel {

// One code point and the bytes it took.
struct Rune {
  int32_t rune;
  int size;
};

// Decodes one UTF-8 sequence at the start of s (s must not be empty). Invalid or truncated
// sequences, overlong forms, surrogates and code points beyond U+10FFFF yield rune -1 with
// size 1, so that a reader steps over one stray byte at a time.
Rune DecodeRune(std::string_view s);

}  // namespace lowlevel
