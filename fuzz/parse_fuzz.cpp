// Feeds arbitrary text to the plain-format reader. Besides not crashing, the reader must treat
// CRLF line ends like LF and always report a known format, and its reading of a quoted value
// must give back any text the writers' quoting made of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "snapshot/parse.h"
#include "snapshot/parse_internal.h"

using voltrim::snapshot::Parse;
using voltrim::snapshot::Snapshot;

namespace {

bool sameShape(const Snapshot& a, const Snapshot& b) {
  if (a.HeaderToken != b.HeaderToken || a.Format != b.Format || a.Sample != b.Sample ||
      a.TSUnixMS != b.TSUnixMS || a.DeclaredN != b.DeclaredN || a.Raw != b.Raw ||
      a.NoneVisible != b.NoneVisible || a.DeniedPIDs != b.DeniedPIDs ||
      a.GPUs.size() != b.GPUs.size() || a.Processes.size() != b.Processes.size()) {
    return false;
  }
  for (size_t i = 0; i < a.GPUs.size(); i++) {
    if (a.GPUs[i].Raw != b.GPUs[i].Raw) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Snapshot s = Parse(text);
  if (s.Format != s.Version || (s.Format != "v1" && s.Format != "v2")) __builtin_trap();
  if (!s.Errs.empty()) __builtin_trap();

  std::string crlf;
  crlf.reserve(size * 2);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (!sameShape(s, Parse(crlf))) __builtin_trap();

  const std::string quoted = voltrim::base::Quote(text);
  const auto [value, next] = voltrim::snapshot::unquoteAt(quoted, 1);
  if (value != text || next != quoted.size()) __builtin_trap();
  return 0;
}
