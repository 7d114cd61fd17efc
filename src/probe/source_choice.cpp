#include "probe/source_choice.h"

#include "base/text.h"

namespace voltrim::probe {

SourceChoice ParseSource(std::string_view value) {
  const std::string v(base::TrimSpace(value));
  const size_t colon = v.find(':');
  const bool bare = colon == std::string::npos;
  const std::string kind = base::ToLower(v.substr(0, colon));
  if (v.empty() || (bare && kind == "native")) return {SourceChoice::Kind::Native, ""};
  if (bare && kind == "sim") return {SourceChoice::Kind::Sim, ""};
  if (!bare && kind == "replay" && colon + 1 < v.size()) {
    return {SourceChoice::Kind::Replay, v.substr(colon + 1)};
  }
  return {SourceChoice::Kind::Invalid, ""};
}

}  // namespace voltrim::probe
