#include "remote/note.h"

#include "base/text.h"

namespace voltrim::remote {

std::string SafeNote(std::string_view s, size_t max) {
  static constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const base::Rune r = base::DecodeRune(s.substr(i));
    const bool control = r.rune < 0x20 || (r.rune >= 0x7f && r.rune < 0xa0);
    const std::string_view piece = control ? kReplacement : s.substr(i, r.size);
    if (out.size() + piece.size() > max) {
      out += "…";
      break;
    }
    out += piece;
    i += r.size;
  }
  return out;
}

std::string LeftOutNote(size_t n) {
  return std::to_string(n) +
         " samples are left out: not finite numbers, out of range or badly labelled";
}

}  // namespace voltrim::remote
