#include "term/style/braille.h"

#include <algorithm>
#include <cstdint>

namespace term {
namespace {

// The dot bits of a column from the bottom up: dots 7, 3, 2, 1 on the left and 8, 6, 5, 4 on
// the right, as the pattern's code point U+2800 + bits numbers them.
constexpr uint8_t kLeftDots[kBrailleRows] = {0x40, 0x04, 0x02, 0x01};
constexpr uint8_t kRightDots[kBrailleRows] = {0x80, 0x20, 0x10, 0x08};

}  // namespace

std::string BrailleColumns(int left, int right) {
  std::string out;
  AppendBrailleColumns(out, left, right);
  return out;
}

void AppendBrailleColumns(std::string& out, int left, int right) {
  left = std::clamp(left, 0, kBrailleRows);
  right = std::clamp(right, 0, kBrailleRows);
  unsigned bits = 0;
  for (int i = 0; i < left; ++i) bits |= kLeftDots[i];
  for (int i = 0; i < right; ++i) bits |= kRightDots[i];
  // U+2800 + bits in UTF-8: 0xE2, 0xA0 + the top two bits, 0x80 + the low six.
  const char utf8[] = {static_cast<char>(0xE2), static_cast<char>(0xA0 | (bits >> 6)),
                       static_cast<char>(0x80 | (bits & 0x3F))};
  out.append(utf8, sizeof utf8);
}

}  // namespace term
