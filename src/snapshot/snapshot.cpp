#include "snapshot/snapshot.h"

#include "base/text.h"

namespace voltrim::snapshot {

bool GPU::Has(const std::string& key) const {
  auto it = Raw.find(key);
  return it != Raw.end() && !it->second.empty() && it->second != "na";
}

bool GPU::LimitedAnySign() const {
  return Throttle == kStatusLimited || base::EqualFoldASCII(Status, kStatusLimited);
}

std::string GPU::Family() const {
  auto words = base::Fields(Name);
  if (words.size() < 2) return Name;
  std::string out;
  for (size_t i = 0; i + 1 < words.size(); i++) {
    if (i > 0) out += ' ';
    out.append(words[i]);
  }
  return out;
}

}  // namespace voltrim::snapshot
