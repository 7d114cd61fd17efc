// The kit's palette and the styles made from it.
#pragma once

#include <string_view>

#include "term/style/color.h"
#include "term/style/style.h"

namespace tuikit::theme {

using Color = term::Color;

// The named colours every component draws with.
struct Theme {
  Color Background;
  Color Surface;
  Color SurfaceRaised;
  Color SurfaceGlass;
  Color SurfaceInset;
  Color SurfaceRow;
  Color SurfaceRowAlt;
  Color Border;
  Color BorderBright;
  Color BorderMuted;
  Color Gold;
  Color Bronze;
  Color Title;
  Color Text;
  Color TextMuted;
  Color Value;
  Color Good;
  Color Warn;
  Color Bad;
  Color ChipBg;
  Color ChipBorder;
  Color ChipValue;
  Color KeycapBg;
  Color KeycapBorder;
  Color KeycapText;
  Color TabActiveBg;
  Color TabActiveText;
  Color TabActiveBorder;
  Color TabInactiveBg;
  Color TabInactiveText;
  Color TabInactiveBorder;
  Color TabBandBg;
  Color StatusBarBg;
  Color GoodBadgeBg;
  Color GoodBadgeText;
  Color NeutralBadgeBg;
  Color NeutralBadgeText;
  Color BarFill;
  Color BarEmpty;

  bool operator==(const Theme&) const = default;
};

// The dark amber palette.
Theme Default();

// The colour of a "#rrggbb" text.
Color Hex(std::string_view hex);

// A style whose only setting is the foreground colour c. The theme is not consulted; it is
// named so that call sites read as theme and colour together.
term::Style Fg(const Theme& t, Color c);
// Body text.
term::Style TextStyle(const Theme& t);
// Titles: bold in the title colour.
term::Style TitleStyle(const Theme& t);

}  // namespace tuikit::theme
