// Feeds arbitrary bytes and widths to the text layer: a text cut to n cells is at most n cells
// wide, and sanitized text holds no control byte and nothing else that is unsafe.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "term/style/sanitize.h"
#include "term/style/text.h"

namespace {

// A C0 control, DEL or a C1 control (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool hasControl(const std::string& s) {
  for (size_t i = 0; i < s.size(); i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int n = in.ConsumeIntegralInRange<int>(0, 120);
  const char* tails[] = {"", "…", "...", "→"};
  const std::string tail = tails[in.ConsumeIntegralInRange<size_t>(0, 3)];
  const std::string s = in.ConsumeRemainingBytesAsString();

  if (term::Width(term::Truncate(s, n, tail)) > n) __builtin_trap();

  const std::string clean = term::Sanitize(s);
  if (hasControl(clean) || !term::IsSafe(clean)) __builtin_trap();
  if (term::IsSafe(s) && clean != s) __builtin_trap();
  return 0;
}
