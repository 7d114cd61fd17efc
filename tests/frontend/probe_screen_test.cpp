// The dashboard on the probe collector: what a probe's record says is what the screen shows,
// whatever its names hold.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "collect/probe_collector.h"
#include "frontend/app.h"
#include "term/style/text.h"

namespace voltrim::frontend {
namespace {

// A probe's record of one card whose VRAM the driver did not give, and processes named to
// forge items: a quote that would end the name early, escapes, a bidirectional override.
constexpr const char* kHostileRecord = R"(zentrel plain v2 sample=1 ts_unix_ms=1750000000000
cards=1 interval_ms=1000 units=raw

gpu=0 name="Intel Arc Pro B70" pci=0000:03:00.0 link="Gen5 x16" status=clear
util_pct=5 media_pct=0
power_mw=41000 pkg_power_mw=30000 cap_mw=230000 peak_mw=50000 energy_mwh=10 fan_rpm=0
vram_used_bytes=0 vram_total_bytes=0 vram_pct=0
clk_gt_mhz=0 clk_gt_req_mhz=0 clk_media_mhz=0 clk_media_req_mhz=0
temp_core_mC=na temp_core_stale=na temp_vram_mC=na temp_memctl_mC=na temp_pcie_mC=na temp_pcie_stale=na temp_max_mC=0
gddr_min_mC=na gddr_avg_mC=na gddr_max_mC=na gddr_hot_ch=na gddr_hot_mC=na
engine_3d_pct=0 engine_blt_pct=0 engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0
throttle=clear reasons=none

processes:
pid=4242 gpu=0 vram_bytes=8192 engine_3d_pct=0 engine_blt_pct=0 engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0 name="\" pid=1 gpu=1 a"
pid=4343 gpu=0 vram_bytes=4096 engine_3d_pct=0 engine_blt_pct=0 engine_cmp_pct=0 engine_vid_pct=0 engine_enh_pct=0 name="say \"hi\"\t\u202eevil"

end_sample
)";

std::string screenOf(const std::string& record) {
  collect::ProbeEffects fx;
  fx.Resolver.Getenv = [](const std::string& k) {
    return k == probe::kProbeCmdVar ? "/opt/x/voltrim-probe" : "";
  };
  fx.run = [record](const base::Context&, const std::string&, const std::vector<std::string>&) {
    return collect::RunResult{record, 0, {}};
  };
  return Once(std::shared_ptr<collect::ProbeCollector>(collect::NewProbe(fx)), 100, 40, "");
}

// The lines of the screen with escape sequences dropped.
std::vector<std::string> plainLines(const std::string& screen) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < screen.size();) {
    if (screen[i] == '\x1b') {
      i += term::EscapeLength(std::string_view(screen).substr(i));
    } else if (screen[i] == '\n') {
      lines.emplace_back();
      i++;
    } else {
      lines.back() += screen[i++];
    }
  }
  return lines;
}

// The rows of the process table: the lines that start with a PID inside the frame.
std::vector<std::string> processRows(const std::vector<std::string>& lines) {
  const std::string frame = "\u2502 ";
  std::vector<std::string> rows;
  for (const auto& l : lines) {
    if (l.starts_with(frame) && l.size() > frame.size() && std::isdigit(l[frame.size()])) {
      const std::string row = l.substr(frame.size(), l.rfind(frame.substr(0, 3)) - frame.size());
      rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
  }
  return rows;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
  for (const auto& l : lines) {
    if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
  }
  return false;
}

TEST(ProbeScreen, NamesShowAsTheProbeWroteThemAndVRAMWithoutReadingAsMissing) {
  const std::vector<std::string> lines = plainLines(screenOf(kHostileRecord));
  // Each process keeps its own PID, card and whole name; no row is forged, and the tab and
  // the bidirectional override show as placeholders.
  EXPECT_EQ(processRows(lines),
            (std::vector<std::string>{
                "4242   0   8.0K     0%   0%   0%   0%   0%   \" pid=1 gpu=1 a",
                "4343   0   4.0K     0%   0%   0%   0%   0%   say \"hi\"\uFFFD\uFFFDevil"}));
  // The card's VRAM was not read: n/a, as on the native collector, never 0B/0B.
  EXPECT_TRUE(anyLineHas(lines, "SUM", "vram n/a"));
  EXPECT_TRUE(anyLineHas(lines, "VRAM \u258F", "n/a"));
  EXPECT_TRUE(anyLineHas(lines, "MEM", "VRAM unavailable"));
}

}  // namespace
}  // namespace voltrim::frontend
