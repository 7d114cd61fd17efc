#include "exposition.h"

#include "base/text.h"

namespace voltrim::remote {

Series OwnedSeries::View(int64_t atMS) const {
  Series s;
  for (const auto& [k, v] : labels) s.Labels.push_back({k, v});
  Point p{.AtMS = atMS};
  p.Number = base::ParseFloat64(value, &p.Value);
  s.Points.push_back(p);
  return s;
}

namespace {

// The label values of the exposition's escapes: \\, \" and \n.
std::string unescape(const std::string& line, size_t& i) {
  std::string out;
  for (; line[i] != '"'; i++) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    out += c == 'n' ? '\n' : c;
  }
  i++;  // the closing quote
  return out;
}

}  // namespace

std::vector<OwnedSeries> ParseExposition(
    const std::string& text, const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<OwnedSeries> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    OwnedSeries s;
    size_t i = line.find_first_of("{ ");
    s.labels.emplace_back("__name__", line.substr(0, i));
    if (line[i] == '{') {
      i++;
      while (line[i] != '}') {
        const size_t eq = line.find('=', i);
        std::string name = line.substr(i, eq - i);
        i = eq + 2;  // past ="
        s.labels.emplace_back(std::move(name), unescape(line, i));
        if (line[i] == ',') i++;
      }
      i++;
    }
    s.value = line.substr(i + 1);
    s.labels.insert(s.labels.end(), extra.begin(), extra.end());
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace voltrim::remote
