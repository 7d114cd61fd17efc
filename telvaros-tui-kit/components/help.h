// Help lists: key caps with their descriptions under a section title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit::components {

// One entry of a help list.
struct KeyHelp {
  std::string Key;
  std::string Desc;
};

// The key cap, two spaces and the description in body text.
std::string HelpRow(std::string_view key, std::string_view desc, const theme::Theme& t);

// SectionTitle(title, width) and one HelpRow per entry, joined by line feeds.
std::string Help(std::string_view title, const std::vector<KeyHelp>& entries, int width,
                 const theme::Theme& t);

}  // namespace tuikit::components
