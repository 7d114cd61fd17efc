#include "probe/source_spec.h"

#include "base/text.h"

namespace voltrim::probe {

SourceSpec ParseSource(std::string_view value) {
  const std::string v(base::TrimSpace(value));
  const size_t colon = v.find(':');
  const bool bare = colon == std::string::npos;
  const std::string kind = base::ToLower(v.substr(0, colon));
  if (v.empty() || (bare && kind == "native")) return {SourceSpec::Kind::Native, ""};
  if (bare && kind == "sim") return {SourceSpec::Kind::Sim, ""};
  if (!bare && kind == "replay" && colon + 1 < v.size()) {
    return {SourceSpec::Kind::Replay, v.substr(colon + 1)};
  }
  return {SourceSpec::Kind::Invalid, ""};
}

}  // namespace voltrim::probe
