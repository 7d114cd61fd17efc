#include "telvaros-tui-kit/layout/width.h"

#include "term/style/sanitize.h"
#include "term/style/text.h"

namespace tuikit::layout {

namespace {

constexpr std::string_view kEllipsis = "…";

template <typename Range>
std::string stack(const Range& blocks) {
  std::string out;
  for (std::string_view b : blocks) {
    if (b.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += b;
  }
  return out;
}

}  // namespace

int Width(std::string_view s) { return term::Width(s); }

std::string Truncate(std::string_view s, int max) {
  if (max <= 0) return {};
  if (Width(s) <= max) return std::string(s);
  std::string out;
  int used = 0;
  for (size_t i = 0; i < s.size();) {
    term::Grapheme g = term::NextGrapheme(s.substr(i));
    used += g.width;
    if (used > max - 1) break;
    if (g.invalid) {
      out += term::kPlaceholder;
    } else {
      out.append(s.substr(i, g.size));
    }
    i += g.size;
  }
  out += kEllipsis;
  return out;
}

std::string Stack(std::initializer_list<std::string_view> blocks) { return stack(blocks); }

std::string Stack(const std::vector<std::string>& blocks) { return stack(blocks); }

}  // namespace tuikit::layout
