// The exact reader of the quoted values of the plain formats: the inverse of the %q quoting.
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "snapshot/parse_internal.h"

namespace voltrim::snapshot {

namespace {

// The value of the n (at most 8) hex digits at s[i], or -1 when they are not all there.
// Unsigned, so no sign is taken.
int64_t hexAt(std::string_view s, size_t i, int n) {
  if (i + static_cast<size_t>(n) > s.size()) return -1;
  const char* first = s.data() + i;
  const char* last = first + n;
  uint32_t v = 0;
  const auto [stop, err] = std::from_chars(first, last, v, 16);
  if (err != std::errc() || stop != last) return -1;
  return v;
}

bool validRune(int64_t r) { return r >= 0 && r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

void appendUTF8(std::string& out, int64_t r) {
  const auto byte = [&out](int64_t b) { out.push_back(static_cast<char>(b)); };
  if (r < 0x80) {
    byte(r);
  } else if (r < 0x800) {
    byte(0xC0 | (r >> 6)), byte(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    byte(0xE0 | (r >> 12)), byte(0x80 | ((r >> 6) & 0x3F)), byte(0x80 | (r & 0x3F));
  } else {
    byte(0xF0 | (r >> 18)), byte(0x80 | ((r >> 12) & 0x3F));
    byte(0x80 | ((r >> 6) & 0x3F)), byte(0x80 | (r & 0x3F));
  }
}

char simpleEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '\\':
      return '\\';
    case '"':
      return '"';
    default:
      return 0;
  }
}

// Decodes the escape at line[i] (a backslash with at least one character after it) into out;
// returns the length it took.
size_t decodeEscape(std::string_view line, size_t i, std::string& out) {
  const char c = line[i + 1];
  if (const char plain = simpleEscape(c)) {
    out.push_back(plain);
    return 2;
  }
  const int digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
  const int64_t v = digits ? hexAt(line, i + 2, digits) : -1;
  if (c == 'x' && v >= 0) {
    out.push_back(static_cast<char>(v));
    return 4;
  }
  if (digits > 2 && validRune(v)) {
    appendUTF8(out, v);
    return 2 + static_cast<size_t>(digits);
  }
  out.push_back('\\');  // not an escape %q writes: keep it as it stands
  return 1;
}

}  // namespace

std::pair<std::string, size_t> unquoteAt(std::string_view line, size_t start) {
  std::string out;
  size_t i = start;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') return {out, i + 1};
    if (c == '\\' && i + 1 < line.size()) {
      i += decodeEscape(line, i, out);
    } else {
      out.push_back(c);
      i++;
    }
  }
  return {out, line.size()};
}

}  // namespace voltrim::snapshot
