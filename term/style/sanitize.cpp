#include "term/style/sanitize.h"

#include <utf8proc.h>

#include <cstdint>

#include "lowlevel/utf8.h"

namespace term {

namespace {

constexpr int32_t kZWJ = 0x200D;

bool isControl(int32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

bool isTag(int32_t cp) { return cp >= 0xE0020 && cp <= 0xE007F; }

bool isPictographic(int32_t cp) {
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// Walks a text one code point at a time and tells which may be drawn as they are. Format
// characters are invisible and some act on the text around them (bidirectional overrides
// reorder the rest of the line, a joiner glues neighbours into one glyph), so a name could
// pass for another or disorder the columns after it; they are kept only where an emoji
// sequence needs them: a joiner between two pictographs and the tag letters of a flag.
class Units {
 public:
  explicit Units(std::string_view s) : s_(s) {}

  // Steps to the next code point; false at the end of the text.
  bool next() {
    at_ += size_;
    if (at_ >= s_.size()) return false;
    const lowlevel::Rune r = lowlevel::DecodeRune(s_.substr(at_));
    size_ = static_cast<size_t>(r.size);
    safe_ = judge(r.rune);
    return true;
  }
  bool safe() const { return safe_; }
  std::string_view text() const { return s_.substr(at_, size_); }

 private:
  bool judge(int32_t cp) {
    if (cp < 0 || isControl(cp)) return endEmoji();
    if (utf8proc_category(cp) == UTF8PROC_CATEGORY_CF) {
      const bool joins = cp == kZWJ && pictographAfter();
      return emoji_ && (joins || isTag(cp)) ? true : endEmoji();
    }
    const auto bound = utf8proc_get_property(cp)->boundclass;
    emoji_ = bound == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC ||
             (emoji_ && bound == UTF8PROC_BOUNDCLASS_EXTEND);
    return true;
  }
  bool endEmoji() {
    emoji_ = false;
    return false;
  }
  bool pictographAfter() const {
    if (at_ + size_ >= s_.size()) return false;
    const int32_t cp = lowlevel::DecodeRune(s_.substr(at_ + size_)).rune;
    return cp >= 0 && isPictographic(cp);
  }

  std::string_view s_;
  size_t at_ = 0;
  size_t size_ = 0;
  bool safe_ = false;
  bool emoji_ = false;  // inside a sequence that began with a pictograph
};

}  // namespace

bool IsSafe(std::string_view s) {
  for (Units u(s); u.next();) {
    if (!u.safe()) return false;
  }
  return true;
}

std::string Sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (Units u(s); u.next();) {
    if (u.safe()) {
      out.append(u.text());
    } else {
      out += kPlaceholder;
    }
  }
  return out;
}

}  // namespace term
