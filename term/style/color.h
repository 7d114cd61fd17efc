// 24-bit colours for terminal styles.
#pragma once

#include <cstdint>
#include <string_view>

namespace term {

// An RGB colour, or no colour at all (Set false): a style leaves an unset colour out.
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  bool Set = false;

  bool operator==(const Color&) const = default;
};

// The colour of a "#rrggbb" text (hex digits in either case). Any other text gives no
// colour, so a mistyped palette entry draws in the terminal's own colour instead of black.
Color ParseHex(std::string_view hex);

}  // namespace term
