#include "screen_fixtures.h"

#include "term/style/text.h"

namespace voltrim::frontend::testing {

snapshot::GPU card(int64_t index) {
  snapshot::GPU g;
  g.Index = index;
  g.Name = "Intel Arc Pro B70";
  g.PCI = "0000:0" + std::to_string(3 + index) + ":00.0";
  g.Link = "Gen5 x16";
  g.Status = "clear";
  g.Throttle = "clear";
  g.UtilPct = 50;
  g.MediaPct = 3;
  g.PowerMW = 123456;
  g.PkgPowerMW = 98765;
  g.CapMW = 250000;
  g.PeakMW = 180000;
  g.EnergyMWh = 12345;
  g.FanRPM = 1450;
  g.Raw = {{"fan_rpm", "1450"}};
  g.VRAMUsedBytes = 8ull << 30;
  g.VRAMTotalBytes = 32ull << 30;
  g.VRAMPct = 25;
  g.VRAMKnown = true;
  g.LinkGen = g.LinkGenMax = 5;
  g.LinkWidth = g.LinkWidthMax = 16;
  g.PowerCritMW = 300000;
  g.ClkGTMHz = 2400;
  g.ClkGTReqMHz = 2400;
  g.ClkGTMinMHz = 400;
  g.ClkGTMaxMHz = 2800;
  g.ClkMediaMHz = 0;
  g.ClkMediaReqMHz = 0;
  g.ClkMediaMinMHz = 400;
  g.ClkMediaMaxMHz = 2000;
  g.TempCoreMC = 45500;
  g.TempVRAMMC = 52000;
  g.TempMemctlMC = 48000;
  g.TempPCIEMC = 40000;
  g.TempMaxMC = 52000;
  g.GDDRChannels = {50000, 51000, 49000, 58000, 52000, 50000, 47000, 51000};
  g.GDDRMinMC = 47000;
  g.GDDRAvgMC = 51000;
  g.GDDRMaxMC = 58000;
  g.GDDRHotCh = 3;
  g.GDDRHotMC = 58000;
  g.GT0Awake = true;
  g.Engine3DPct = 42.4;
  g.EngineBLTPct = 1.5;
  g.EngineCMPPct = 7;
  g.EngineVIDPct = 0;
  g.EngineENHPct = 0;
  return g;
}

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

std::vector<snapshot::Process> manyProcesses(int n, int cards) {
  std::vector<snapshot::Process> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    snapshot::Process p;
    p.PID = 1000 + (i * 7919) % 100000;
    p.GPUIndex = i % (cards < 1 ? 1 : cards);
    p.VRAMBytes = static_cast<uint64_t>((i * 37) % 64) << 24;
    p.Engine3DPct = (i * 13) % 100;
    p.EngineCMPPct = (i * 29) % 100 + 0.5;
    p.Name = "worker-" + std::to_string(i);
    out.push_back(p);
  }
  return out;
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
