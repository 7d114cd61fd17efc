// Section titles.
#pragma once

#include <string>
#include <string_view>

#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit::components {

// " title " in the title style followed by a muted rule up to width cells. The title is
// never cut: one wider than width has no rule.
std::string SectionTitle(std::string_view title, int width, const theme::Theme& t);

}  // namespace tuikit::components
