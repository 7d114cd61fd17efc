/*
 * Implements the text rules the plain formats rely on: Unicode white-space and printability tests,
 * %q quoting, strict number parsing, fixed-point and integer formatting, trimming, splitting and
 * lower-casing. Each loop over text decodes with DecodeRune and checks for the negative rune that
 * marks an invalid byte before any Unicode test is made. The parsers return false and leave *out
 * untouched on any input they refuse, and the Append functions only add to out.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace voltrim::base {

// Negative input matches no case and lies outside the range, so it is never space.
bool IsSpace(int32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsPrint(int32_t r) {
  if (r == ' ') return true;
  // This early test refuses C0 controls, DEL and every negative value before the category lookup.
  if (r < 0x20 || r == 0x7F) return false;
  // Categories not listed, such as separators other than the ASCII space, format, private-use,
  // unassigned and the controls above DEL, are not printable, so AppendQuoted escapes them.
  switch (utf8proc_category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // Example: a value of 0x7 with 2 digits yields 07 after the prefix.
  for (int i = digits - 1; i >= 0; i--) out += kHex[(v >> (4 * i)) & 0xF];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.rune < 0) {
      appendHex(out, "\\x", static_cast<unsigned char>(s[0]), 2);
    } else if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (IsPrint(r.rune)) {
      out.append(s.substr(0, r.size));
    } else {
      switch (r.rune) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // Controls without a short escape, and DEL, get \x with two digits.
          if (r.rune < ' ' || r.rune == 0x7F) {
            appendHex(out, "\\x", r.rune, 2);
          } else if (r.rune < 0x10000) {
            appendHex(out, "\\u", r.rune, 4);
          } else {
            appendHex(out, "\\U", r.rune, 8);
          }
      }
    }
    s.remove_prefix(r.size);
  }
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  // Two extra bytes are for the quotes; escapes may still grow the string.
  out.reserve(s.size() + 2);
  AppendQuoted(out, s);
  return out;
}

bool ParseUint64(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  // Checking every byte first refuses signs, spaces and the empty string.
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow is left to from_chars, so 18446744073709551616 fails here.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool ParseInt64(std::string_view s, int64_t* out) {
  bool neg = false;
  // Only one sign is taken; a second sign, or a sign alone, fails in ParseUint64.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t mag;
  if (!ParseUint64(s, &mag)) return false;
  constexpr auto kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    // The magnitude may reach 2^63 only when negative: -9223372036854775808 is mapped straight to
    // INT64_MIN, because negating 2^63 as int64_t would overflow.
    if (mag > kMaxPos + 1) return false;
    *out = mag == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  } else {
    if (mag > kMaxPos) return false;
    *out = static_cast<int64_t>(mag);
  }
  return true;
}

namespace {

// digits ( '.' digits? )? | '.' digits, then an optional exponent.
bool isDecimalFloat(std::string_view s) {
  // Digits are counted on both sides of the point, so "1." and ".5" pass while "." fails. An
  // exponent needs at least one digit, so "1e" fails, and any byte left over, such as a hex form
  // or a space, fails the final test.
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, exp_digits++;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

bool ParseFloat64(std::string_view s, double* out, bool* range_error) {
  if (range_error) *range_error = false;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  double v;
  // The words are matched after one optional sign and in any case, so "-nan" gives a NaN with its
  // sign bit set.
  if (EqualFoldASCII(s, "inf") || EqualFoldASCII(s, "infinity")) {
    v = std::numeric_limits<double>::infinity();
  } else if (EqualFoldASCII(s, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!isDecimalFloat(s)) return false;
    // strtod needs a terminating NUL, which a string_view does not promise.
    std::string copy(s);
    v = std::strtod(copy.c_str(), nullptr);  // correctly rounded; C locale
    // Only overflow is flagged: "1e999" returns true with infinity and *range_error set, while a
    // value too small becomes zero or a subnormal without a flag.
    if (std::isinf(v) && range_error) *range_error = true;
  }
  *out = neg ? -v : v;
  return true;
}

void AppendFixed(std::string& out, double v, int decimals) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  // glibc's printf formats the exact binary value and rounds halves to even.
  char buf[400];
  // Example: 2.675 is stored slightly below itself, so two decimals give 2.67, and the exact half
  // 0.125 gives 0.12.
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::string FormatFixed(double v, int decimals) {
  std::string out;
  AppendFixed(out, v, decimals);
  return out;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  // 24 bytes hold the 20 characters of INT64_MIN with room to spare.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

void AppendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    // The front is read forward one rune at a time; the back needs its own walk because UTF-8
    // decodes only forward.
    Rune r = DecodeRune(s);
    if (r.rune < 0 || !IsSpace(r.rune)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence: continuation bytes then a lead byte.
    size_t start = s.size() - 1;
    // At most three continuation bytes are passed. For example, a trailing C2 A0 (U+00A0) steps
    // back one byte to C2, decodes with size 2, matches the tail length and is removed.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      start--;
    }
    Rune r = DecodeRune(s.substr(start));
    if (r.rune < 0 || static_cast<size_t>(r.size) != s.size() - start) {
      break;  // an invalid byte at the end is not white space
    }
    if (!IsSpace(r.rune)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

// Invalid bytes count as field content, not separators. "  a  b " gives "a" and "b", while empty
// or all-space input gives no fields. The views point into s.
std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_field = false;
  while (i < s.size()) {
    Rune r = DecodeRune(s.substr(i));
    bool space = r.rune >= 0 && IsSpace(r.rune);
    if (space && in_field) {
      out.push_back(s.substr(start, i - start));
      in_field = false;
    } else if (!space && !in_field) {
      start = i;
      in_field = true;
    }
    i += r.size;
  }
  if (in_field) out.push_back(s.substr(start));
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // An invalid byte is copied as it is, since there is no rune to map.
    if (r.rune < 0) {
      out += s[0];
    } else {
      utf8proc_uint8_t buf[4];
      // The lower-case form is re-encoded, so its byte count may differ from the input's and the
      // reserve is only a guess.
      auto n = utf8proc_encode_char(utf8proc_tolower(r.rune), buf);
      out.append(reinterpret_cast<const char*>(buf), n);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

// Bytes outside A-Z, UTF-8 bytes included, must match exactly, so "É" and "é" differ.
bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace voltrim::base
