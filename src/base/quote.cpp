/*
 * Writes text as a double-quoted string, one decoded character at a time. Printable characters
 * keep their bytes, and quotes and backslashes get a backslash. The C control letters get their
 * short escapes, and everything else becomes a hex escape. Quote only reserves room and calls
 * AppendQuoted.
 */
#include "base/quote.h"

#include <cstdint>

#include "base/unicode.h"

namespace voltrim::base {

namespace {

void appendHex(std::string& out, const char* prefix, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  // Writes the given number of digits, most significant nibble first: 0xE9 with 4 digits gives
  // 00e9.
  for (int i = digits - 1; i >= 0; i--) out += kHex[(v >> (4 * i)) & 0xF];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.rune < 0) {
      // An undecodable byte is written as its own value in hex, so 0xFF gives \xff.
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
          if (r.rune < ' ' || r.rune == 0x7F) {
            appendHex(out, "\\x", r.rune, 2);
          } else if (r.rune < 0x10000) {
            // Runes below 0x10000 take four digits, larger ones eight after \U.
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
  out.reserve(s.size() + 2);
  AppendQuoted(out, s);
  return out;
}

}  // namespace voltrim::base
