// Text helpers whose exact behaviour the plain formats depend on: the %q quoting of outside
// text, strict integer reading, correctly rounded fixed-point formatting, and Unicode-aware
// trimming and field splitting.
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

// The text as a double-quoted string with backslash escapes (the %q verb).
std::string Quote(std::string_view s);
// Appends Quote(s) to out.
void AppendQuoted(std::string& out, std::string_view s);

// Strict decimal integers: an optional sign then digits, nothing else, within range.
bool ParseInt64(std::string_view s, int64_t* out);
// Strict unsigned decimal: digits only (no sign), within range.
bool ParseUint64(std::string_view s, uint64_t* out);
// A decimal floating-point number with optional sign, fraction and exponent; "inf",
// "infinity" and "nan" in any letter case. A finite value beyond the range of double gives
// +-infinity and still reads (ok = true, *range_error = true).
bool ParseFloat64(std::string_view s, double* out, bool* range_error = nullptr);

// %.Nf of the exact binary value, halves to even (N = decimals).
std::string FormatFixed(double v, int decimals);
void AppendFixed(std::string& out, double v, int decimals);
// %d
void AppendInt(std::string& out, int64_t v);
void AppendUint(std::string& out, uint64_t v);

std::string_view TrimSpace(std::string_view s);
// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// Unicode simple lower-case mapping; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);
// Equal when ASCII letters are compared without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace voltrim::base
