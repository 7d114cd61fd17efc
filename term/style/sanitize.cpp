#include "term/style/sanitize.h"

#include <utf8proc.h>

#include <cstdint>

namespace term {

namespace {

bool isControl(int32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// The code point at the start of s: its length in bytes (an invalid byte takes 1) and
// whether it may be drawn as it is.
struct Unit {
  size_t size;
  bool safe;
};

Unit nextUnit(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return {1, !isControl(c)};
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size() < 4 ? s.size() : 4), &cp);
  if (n <= 0) return {1, false};
  return {static_cast<size_t>(n), !isControl(cp)};
}

}  // namespace

bool IsSafe(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Unit u = nextUnit(s.substr(i));
    if (!u.safe) return false;
    i += u.size;
  }
  return true;
}

std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Unit u = nextUnit(s.substr(i));
    if (u.safe) {
      out.append(s.substr(i, u.size));
    } else {
      out += kPlaceholder;
    }
    i += u.size;
  }
  return out;
}

}  // namespace term
