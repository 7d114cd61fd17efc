// Unicode classes and what the plain formats build on them: white space and printability, the
// trimming and splitting of values, and case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/utf8.h"

namespace voltrim::base {

// The tree's one UTF-8 decoder, under the name voltrim's modules know it by.
using lowlevel::DecodeRune;
using lowlevel::Rune;

// Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the space separators.
bool IsSpace(int32_t r);
// Printable: Unicode letters, marks, numbers, punctuation, symbols, and the ASCII space.
bool IsPrint(int32_t r);

std::string_view TrimSpace(std::string_view s);
// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// Unicode simple lower-case mapping; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);
// Equal when ASCII letters are compared without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace voltrim::base
