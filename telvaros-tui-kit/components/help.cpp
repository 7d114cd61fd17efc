#include "telvaros-tui-kit/components/help.h"

#include "telvaros-tui-kit/components/card.h"
#include "telvaros-tui-kit/components/pill.h"

namespace tuikit::components {

std::string HelpRow(std::string_view key, std::string_view desc, const theme::Theme& t) {
  std::string text = "  ";
  text += desc;
  std::string out = Keycap(key, t);
  theme::TextStyle(t).RenderTo(out, text);
  return out;
}

std::string Help(std::string_view title, const std::vector<KeyHelp>& entries, int width,
                 const theme::Theme& t) {
  std::string out = SectionTitle(title, width, t);
  for (const auto& e : entries) {
    out += '\n';
    out += HelpRow(e.Key, e.Desc, t);
  }
  return out;
}

}  // namespace tuikit::components
