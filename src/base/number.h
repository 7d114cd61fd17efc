// Numbers as the plain formats read and write them: strict integer and float reading, and
// correctly rounded fixed-point formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voltrim::base {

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

}  // namespace voltrim::base
