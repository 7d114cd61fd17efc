#include "screen_fixtures.h"

#include "term/style/text.h"

namespace voltrim::frontend::testing {

std::vector<snapshot::Process> threeProcesses() {
  auto p = [](int64_t pid, uint64_t vram, const char* name) {
    snapshot::Process x;
    x.PID = pid;
    x.VRAMBytes = vram;
    x.Name = name;
    x.Engine3DPct = 12.4;
    x.EngineCMPPct = 99.6;
    return x;
  };
  return {p(900, 2ull << 30, "llama-server"), p(100, 512ull << 20, "python3"),
          p(300, 2ull << 30, "")};
}

viewInput input(snapshot::Snapshot s, int width, int height) {
  viewInput in;
  in.width = width;
  in.height = height;
  in.snap = std::move(s);
  in.state = "live";
  in.last = "12:00:00";
  in.kind = "native";
  in.refresh = std::chrono::seconds(2);
  return in;
}

std::string stripANSI(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b') {
      i += term::EscapeLength(s.substr(i));
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::vector<std::string> lines(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    out.emplace_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

std::string row(std::string_view screen, size_t i) {
  auto ls = lines(stripANSI(screen));
  if (i < 1 || i > ls.size()) return "<no row " + std::to_string(i) + ">";
  std::string r = ls[i - 1];
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace voltrim::frontend::testing
