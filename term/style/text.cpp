#include "term/style/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "lowlevel/utf8.h"

namespace term {

namespace {

constexpr int32_t kVS16 = 0xFE0F;

bool isRegionalIndicator(int32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// Box drawing, block elements and geometric shapes (U+2500 to U+25BF) fill the frames and
// bars of every screen, and braille patterns (U+2800 to U+28FF) its charts; as three bytes
// they are one cell.
inline bool isFrameGlyph(const unsigned char* p, size_t left) {
  return left >= 3 && p[0] == 0xE2 &&
         ((p[1] >= 0x94 && p[1] <= 0x96) || (p[1] >= 0xA0 && p[1] <= 0xA3)) &&
         (p[2] & 0xC0) == 0x80;
}

// Whether a grapheme cluster cannot continue at p: the text ends, or ASCII or another frame
// glyph follows (neither extends a cluster).
inline bool clusterEndsAt(const unsigned char* p, size_t left) {
  return left == 0 || p[0] < 0x80 || isFrameGlyph(p, left);
}

}  // namespace

Grapheme NextGrapheme(std::string_view s) {
  const lowlevel::Rune head = lowlevel::DecodeRune(s);
  const int32_t cp = head.rune;
  if (cp < 0) return {1, 1, true};
  // Terminals disagree on emoji sequences: some give a cluster the width of its first
  // visible character (two cells once a presentation selector or a second flag letter
  // makes it an emoji), others add up the widths of its code points. Taking the larger of
  // the two keeps a line within the terminal's width on both; at worst it falls short.
  int first = utf8proc_charwidth(cp);
  int sum = first;
  bool flag = isRegionalIndicator(cp);
  utf8proc_int32_t state = 0;
  int32_t prev = cp;
  auto size = static_cast<size_t>(head.size);
  while (size < s.size()) {
    const lowlevel::Rune r = lowlevel::DecodeRune(s.substr(size));
    const int32_t next = r.rune;
    if (next < 0 || utf8proc_grapheme_break_stateful(prev, next, &state)) break;
    size += static_cast<size_t>(r.size);
    int w = utf8proc_charwidth(next);
    sum += w;
    if (first == 0) first = w;
    if ((next == kVS16 || (flag && isRegionalIndicator(next))) && first == 1) first = 2;
    prev = next;
  }
  return {size, std::max(first, sum), false};
}

size_t EscapeLength(std::string_view s) {
  if (s.size() < 2) return s.size();
  char kind = s[1];
  if (kind == '[') {  // CSI: parameters and intermediates, then one final byte
    size_t i = 2;
    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
    return std::min(i + 1, s.size());
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '\a') return i + 1;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return s.size();
  }
  return 2;
}

int Width(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  int widest = 0;
  int cur = 0;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x7f && (i + 1 == n || p[i + 1] < 0x80)) {
      ++cur;  // printable ASCII followed by ASCII is a cluster of its own
      ++i;
    } else if (isFrameGlyph(p + i, n - i) && clusterEndsAt(p + i + 3, n - i - 3)) {
      ++cur;
      i += 3;
    } else if (c == '\n') {
      widest = std::max(widest, cur);
      cur = 0;
      ++i;
    } else if (c == 0x1b) {
      i += EscapeLength(s.substr(i));
    } else {
      Grapheme g = NextGrapheme(s.substr(i));
      cur += g.width;
      i += g.size;
    }
  }
  return std::max(widest, cur);
}

std::string Truncate(std::string_view s, int n, std::string_view tail) {
  if (Width(s) <= n) return std::string(s);
  int budget = n - Width(tail);
  if (budget < 0) return {};
  std::string out;
  out.reserve(s.size() + tail.size());
  int used = 0;
  bool cut = false;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      size_t len = EscapeLength(s.substr(i));
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    Grapheme g = NextGrapheme(s.substr(i));
    if (!cut && used + g.width > budget) {
      cut = true;
      out += tail;
    }
    if (!cut) {
      out.append(s.substr(i, g.size));
      used += g.width;
    }
    i += g.size;
  }
  if (!cut) out += tail;  // only when every grapheme fitted yet the text was too wide
  return out;
}

}  // namespace term
