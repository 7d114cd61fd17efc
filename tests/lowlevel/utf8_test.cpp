#include "lowlevel/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lowlevel {
namespace {

TEST(DecodeRune, OneSequenceOrOneStrayByte) {
  struct {
    const char* name;
    std::string text;
    int32_t rune;
    int size;
  } cases[] = {
      {"ASCII", "a\xC3\xA9", 'a', 1},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"two bytes, only the first character", "\xC3\xA9z", 0xE9, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", -1, 1},
      {"a lead byte no sequence has", "\xF5\x80\x80\x80", -1, 1},
      {"overlong two bytes", "\xC0\x80", -1, 1},
      {"overlong three bytes", "\xE0\x80\x80", -1, 1},
      {"overlong four bytes", "\xF0\x80\x80\x80", -1, 1},
      {"surrogate", "\xED\xA0\x80", -1, 1},
      {"lone continuation byte", "\x80", -1, 1},
      {"cut short", "\xE2\x82", -1, 1},
      {"no continuation where one belongs", "\xE2(\xAC", -1, 1},
  };
  for (const auto& c : cases) {
    const Rune r = DecodeRune(c.text);
    EXPECT_EQ(r.rune, c.rune) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

}  // namespace
}  // namespace lowlevel
