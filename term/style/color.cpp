#include "term/style/color.h"

namespace term {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color ParseHex(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return {};
  uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hexDigit(hex[1 + 2 * i]);
    int lo = hexDigit(hex[2 + 2 * i]);
    if (hi < 0 || lo < 0) return {};
    rgb[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Color{rgb[0], rgb[1], rgb[2], true};
}

}  // namespace term
