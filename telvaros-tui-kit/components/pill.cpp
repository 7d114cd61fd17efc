#include "telvaros-tui-kit/components/pill.h"

namespace tuikit::components {

std::string solidPill(std::string_view text, theme::Color bg, theme::Color fg) {
  return term::Style().Background(bg).Foreground(fg).Bold().Padding(0, 1).Render(text);
}

std::string Keycap(std::string_view key, const theme::Theme& t) {
  return solidPill(key, t.KeycapBg, t.KeycapText);
}

}  // namespace tuikit::components
