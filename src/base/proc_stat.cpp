#include "base/proc_stat.h"

#include <algorithm>

#include "base/text.h"

namespace voltrim::base {
namespace {

// Fields of the stat line after the command name's closing parenthesis: the state is the
// third field of the line, the start time the 22nd.
constexpr size_t kStartField = 22 - 3;

}  // namespace

uint64_t ParseStartTicks(std::string_view stat) {
  // The command name may hold anything, parentheses and spaces too: the last ")" ends it.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return 0;
  std::string_view rest = stat.substr(close + 1);
  for (size_t field = 0;; field++) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find(' '), rest.size());
    if (field == kStartField) {
      uint64_t v = 0;
      return ParseUint64(TrimSpace(rest.substr(0, end)), &v) ? v : 0;
    }
    rest.remove_prefix(end);
  }
}

}  // namespace voltrim::base
