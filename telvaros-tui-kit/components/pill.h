// Solid pills and key caps.
#pragma once

#include <string>
#include <string_view>

#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit::components {

// The text in bold fg on bg, with one cell of padding on each side.
std::string solidPill(std::string_view text, theme::Color bg, theme::Color fg);

// A key shown as a pill in the key-cap colours.
std::string Keycap(std::string_view key, const theme::Theme& t);

}  // namespace tuikit::components
