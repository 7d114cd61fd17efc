#include "base/path.h"

#include <vector>

namespace voltrim::base {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    if (e.empty() || e == ".") {
      // skip
    } else if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
    } else {
      parts.push_back(e);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string s(a);
  s += '/';
  s.append(b);
  return CleanPath(s);
}

std::string JoinPath(std::string_view a, std::string_view b, std::string_view c) {
  return JoinPath(JoinPath(a, b), c);
}

std::string BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t k = p.rfind('/');
  return std::string(k == std::string_view::npos ? p : p.substr(k + 1));
}

std::string DirName(std::string_view p) {
  size_t k = p.rfind('/');
  if (k == std::string_view::npos) return ".";
  return CleanPath(p.substr(0, k + 1));
}

}  // namespace voltrim::base
