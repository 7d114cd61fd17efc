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

std::vector<snapshot::Process> whoProcesses() {
  const std::string id = "4f1c0e2d9b8a7c6e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e";
  auto p = [](int64_t pid, uint64_t vramMiB, const char* name, const char* user, int64_t uid,
              std::string cmdline, std::string unit) {
    snapshot::Process x;
    x.PID = pid;
    x.VRAMBytes = vramMiB << 20;
    x.Name = name;
    x.User = user;
    x.UID = uid;
    x.Cmdline = std::move(cmdline);
    x.Unit = std::move(unit);
    x.StartTicks = static_cast<uint64_t>(pid) * 10;
    x.Engine3DPct = 4;
    x.EngineCMPPct = static_cast<double>(vramMiB % 97);
    return x;
  };
  std::vector<snapshot::Process> out = {
      p(4242, 18432, "llama-server", "alice", 1000,
        "/opt/llama.cpp/bin/llama-server -m /srv/models/qwen2.5-32b-instruct-q4_k_m.gguf "
        "--port 8080 -ngl 99",
        "ollama.service"),
      p(5150, 9216, "python3", "bob", 1001,
        "python3 -m vllm.entrypoints.openai.api_server --model mistral-7b",
        "docker-" + id + ".scope"),
      p(6001, 2048, "ffmpeg", "1005", 1005,
        "ffmpeg -hwaccel qsv -i rtsp://camera-7/stream -c:v hevc_qsv out.mkv", "session-3.scope"),
      p(7007, 8192, "tritonserver", "root", 0, "tritonserver --model-repository=/models",
        "cri-containerd-" + id + ".scope"),
      p(8080, 1024, "blender", "carol", 1002, "blender", "app-gnome-blender-8080.scope"),
      p(9999, 512, "evil\x1b[2J", "mal\x1b]0;x\alory", 1003, "sh -c 'x\x1b[31m\nrm -rf /'",
        "evil\\x2d.service"),
  };
  out[1].Container = out[3].Container = id.substr(0, 12);
  out[3].PodUID = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";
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
