/*
 * Classifies runes and builds trimming, splitting and lower-casing on DecodeRune. Each loop
 * decodes one rune and checks for the negative value that marks an invalid byte first; only then
 * does it ask IsSpace or utf8proc. TrimSpace and Fields return views into their input, so the
 * input must outlive them, while ToLower builds a new string.
 */
#include "base/unicode.h"

#include <utf8proc.h>

namespace voltrim::base {

bool IsSpace(int32_t r) {
  // The listed controls, space and named separators, plus the run 0x2000 to 0x200A tested as one
  // range. Negative values match nothing.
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
  // Anything below 0x20, negatives included, and DEL are refused before the category lookup.
  if (r < 0x20 || r == 0x7F) return false;
  // Only letters, marks, numbers, punctuation and symbols pass. Other separators and the format,
  // private-use and unassigned runes do not.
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

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.rune < 0 || !IsSpace(r.rune)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence: continuation bytes then a lead byte.
    size_t start = s.size() - 1;
    // Backs up over at most three continuation bytes. A lone continuation byte, or a sequence cut
    // short, decodes to a size that misses the end and stops the trim.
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

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_field = false;
  while (i < s.size()) {
    Rune r = DecodeRune(s.substr(i));
    // Invalid bytes belong to a field and never separate one.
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
    if (r.rune < 0) {
      out += s[0];
    } else {
      utf8proc_uint8_t buf[4];
      auto n = utf8proc_encode_char(utf8proc_tolower(r.rune), buf);
      // Appends exactly the bytes the encoder reports having written.
      out.append(reinterpret_cast<const char*>(buf), n);
    }
    s.remove_prefix(r.size);
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Different lengths never match. With equal sizes the bytes are compared pairwise, and non-ASCII
  // bytes must be identical.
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
