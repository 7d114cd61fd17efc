#include "lowlevel/utf8.h"

#include <utf8proc.h>

#include <algorithm>

namespace lowlevel {

Rune DecodeRune(std::string_view s) {
  utf8proc_int32_t cp = -1;
  // No sequence is longer than 4 bytes: the rest of a long text is none of its business.
  const auto n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                       static_cast<utf8proc_ssize_t>(std::min<size_t>(s.size(), 4)), &cp);
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<int>(n)};
}

}  // namespace lowlevel
