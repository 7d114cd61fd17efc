#include "telvaros-tui-kit/components/card.h"

#include "telvaros-tui-kit/layout/width.h"

namespace tuikit::components {

std::string SectionTitle(std::string_view title, int width, const theme::Theme& t) {
  std::string head = " ";
  head += title;
  head += ' ';
  int fill = width - layout::Width(head);
  std::string rule;
  for (int i = 0; i < fill; ++i) rule += "─";
  std::string out = theme::TitleStyle(t).Render(head);
  theme::Fg(t, t.BorderMuted).RenderTo(out, rule);
  return out;
}

}  // namespace tuikit::components
