#include "term/style/color.h"

#include <charconv>
#include <cstdint>

namespace term {

Color ParseHex(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') return {};
  // Unsigned, so no sign is taken; the whole rest must be the six digits.
  uint32_t rgb = 0;
  const char* end = hex.data() + hex.size();
  const auto [stop, err] = std::from_chars(hex.data() + 1, end, rgb, 16);
  if (err != std::errc() || stop != end) return {};
  return Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
               static_cast<uint8_t>(rgb), true};
}

}  // namespace term
