#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit::theme {

Theme Default() {
  return Theme{
      .Background = Hex("#050505"),
      .Surface = Hex("#0a0904"),
      .SurfaceRaised = Hex("#151105"),
      .SurfaceGlass = Hex("#211801"),
      .SurfaceInset = Hex("#120d02"),
      .SurfaceRow = Hex("#1a1303"),
      .SurfaceRowAlt = Hex("#100c03"),
      .Border = Hex("#9a6b00"),
      .BorderBright = Hex("#d7a900"),
      .BorderMuted = Hex("#5a4300"),
      .Gold = Hex("#ffbf00"),
      .Bronze = Hex("#9a6b00"),
      .Title = Hex("#ffbf00"),
      .Text = Hex("#e8e0cf"),
      .TextMuted = Hex("#a8997a"),
      .Value = Hex("#f6a400"),
      .Good = Hex("#5fd46a"),
      .Warn = Hex("#f6a400"),
      .Bad = Hex("#ff5555"),
      .ChipBg = Hex("#261b03"),
      .ChipBorder = Hex("#7a5a00"),
      .ChipValue = Hex("#ffbf00"),
      .KeycapBg = Hex("#3a2d00"),
      .KeycapBorder = Hex("#9a6b00"),
      .KeycapText = Hex("#ffbf00"),
      .TabActiveBg = Hex("#211801"),
      .TabActiveText = Hex("#ffbf00"),
      .TabActiveBorder = Hex("#d7a900"),
      .TabInactiveBg = Hex("#0a0904"),
      .TabInactiveText = Hex("#a8997a"),
      .TabInactiveBorder = Hex("#9a6b00"),
      .TabBandBg = Hex("#0c0902"),
      .StatusBarBg = Hex("#0c0902"),
      .GoodBadgeBg = Hex("#113d18"),
      .GoodBadgeText = Hex("#5fd46a"),
      .NeutralBadgeBg = Hex("#3a2d00"),
      .NeutralBadgeText = Hex("#e8e0cf"),
      .BarFill = Hex("#f6a400"),
      .BarEmpty = Hex("#3a2d00"),
  };
}

Color Hex(std::string_view hex) { return term::ParseHex(hex); }

term::Style Fg(const Theme&, Color c) { return term::Style().Foreground(c); }

term::Style TextStyle(const Theme& t) { return Fg(t, t.Text); }

term::Style TitleStyle(const Theme& t) { return Fg(t, t.Title).Bold(); }

}  // namespace tuikit::theme
