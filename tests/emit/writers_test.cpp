// Whole records of the three formats: golden files, the documented example records, and the
// exposition's line-count rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/writer.h"
#include "emit/emit.h"
#include "emit/format.h"
#include "golden_snapshots.h"
#include "snapshot/parse.h"

namespace voltrim::emit {
namespace {

std::string render(const std::string& format, const snapshot::Snapshot& snap, unsigned uid,
                   int64_t sample = testdata::kGoldenSample, int64_t ts = testdata::kGoldenTS) {
  Effects as_user;
  as_user.effectiveUID = [uid] { return uid; };
  base::StringWriter w;
  Record(w, format, sample, ts, snap, as_user);
  return w.Text();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool updatingGoldens() { return base::Getenv("VOLTRIM_UPDATE_GOLDEN") == "1"; }

// Set VOLTRIM_UPDATE_GOLDEN=1 to rewrite the files; review the diff before keeping it.
TEST(GoldenRecords, MatchFiles) {
  for (const auto& c : testdata::goldenCases()) {
    for (const auto& format : c.formats) {
      std::string path = std::string(VOLTRIM_TEST_DATA) + "/" + c.name + "." + format + ".golden";
      std::string got = render(format, c.snap, c.uid);
      if (updatingGoldens()) {
        std::ofstream(path, std::ios::binary) << got;
        continue;
      }
      EXPECT_EQ(got, readFile(path)) << path;
    }
  }
}

TEST(GoldenRecords, V1DocumentedExample) {
  const std::string want =
      "zentrel plain v1 sample=1 ts_unix_ms=1750000000000\n"
      "cards=1 interval_ms=1000\n"
      "\n"
      "gpu=0 name=\"Intel Arc Pro B70\" pci=0000:03:00.0 link=\"Gen5 x16\" status=clear\n"
      "util_pct=37 media_pct=0\n"
      "power_w=118 pkg_w=96 cap_w=230 peak_w=141 fan_rpm=1420 wh=532.7\n"
      "vram_used=3.4G vram_total=31.9G vram_pct=11\n"
      "clk_gt=2400 clk_gt_req=2400 clk_media=rc6 clk_media_req=0\n"
      "temp_core=61 temp_vram=58 temp_memctl=55 temp_pcie=49 temp_max=61\n"
      "gddr_min=54 gddr_avg=57 gddr_max=62 gddr_hot_ch=5\n"
      "engines_3d=35 engines_blt=0 engines_cmp=2 engines_vid=0 engines_enh=0\n"
      "throttle=clear reasons=none\n"
      "\n"
      "processes:\n"
      "pid=812 gpu=0 vram=512M eng_3d=35 eng_blt=0 eng_cmp=2 eng_vid=0 eng_enh=0 "
      "name=\"gpu-worker\"\n"
      "denied_pids=2\n"
      "\n"
      "end_sample\n";
  EXPECT_EQ(render("v1", testdata::exampleV1Snapshot(), 1000, 1, 1750000000000), want);
}

// The documented v2 example, kept in one file that the reader's tests read back.
TEST(GoldenRecords, V2DocumentedExample) {
  EXPECT_EQ(render("v2", testdata::exampleV2Snapshot(), 1000, 3, 1750000002000),
            readFile(std::string(VOLTRIM_TEST_DATA) + "/example_v2.v2.golden"));
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(GoldenRecords, PromDocumentedExampleLines) {
  auto lines = splitLines(render("prom", testdata::exampleV1Snapshot(), 1000, 1, 1750000000000));
  const std::string card = "{gpu=\"0\",pci=\"0000:03:00.0\",name=\"Intel Arc Pro B70\"";
  const std::vector<std::string> want = {
      "# --- zentrel sample=1 ts_unix_ms=1750000000000 ---",
      "# HELP b70_gpu_utilization_percent Whole-GPU utilization from C6 residency.",
      "# TYPE b70_gpu_utilization_percent gauge",
      "b70_gpu_utilization_percent" + card + "} 37",
      "# HELP b70_gpu_clock_mhz Actual clock (0 = parked/rc6).",
      "# TYPE b70_gpu_clock_mhz gauge",
      "b70_gpu_clock_mhz" + card + ",domain=\"gt\"} 2400",
      "b70_gpu_clock_mhz" + card + ",domain=\"media\"} 0",
      "# HELP b70_process_vram_bytes Per-process resident VRAM.",
      "# TYPE b70_process_vram_bytes gauge",
      "b70_process_vram_bytes{pid=\"812\",gpu=\"0\",name=\"gpu-worker\"} 536870912",
      "# HELP b70_processes_denied PIDs whose GPU fdinfo was unreadable (need root).",
      "# TYPE b70_processes_denied gauge",
      "b70_processes_denied 2",
  };
  ASSERT_GE(lines.size(), want.size());
  // The first four lines open the exposition; the rest appear in order, adjacent where the
  // example shows them so, and the denied count closes it.
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(lines[i], want[i]);
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l); };
  for (size_t i = 4; i + 1 < want.size(); i++) {
    ASSERT_NE(at(want[i]), lines.end()) << want[i];
    if (want[i][0] == '#') {
      EXPECT_EQ(*(at(want[i]) + 1), want[i + 1]);
    }
  }
  EXPECT_EQ(lines.back(), want.back());
}

// 51 comment lines; per card 31 to 39 sample lines plus one per positive GDDR channel; six per
// process; one denied count.
TEST(GoldenRecords, PromLineCounts) {
  auto snap = testdata::fullSnapshot();
  auto lines = splitLines(render("prom", snap, 1000));
  size_t comments = 0, processes = 0, denied = 0;
  std::vector<size_t> per_card(snap.GPUs.size());
  for (const auto& l : lines) {
    if (l.starts_with("#")) {
      comments++;
    } else if (l.starts_with("b70_process_")) {
      processes++;
    } else if (l.starts_with("b70_processes_denied ")) {
      denied++;
    } else {
      for (size_t i = 0; i < per_card.size(); i++) {
        std::string label = "{gpu=\"" + std::to_string(i) + "\",pci=";
        if (l.find(label) != std::string::npos) per_card[i]++;
      }
    }
  }
  EXPECT_EQ(comments, 51u);
  EXPECT_EQ(processes, 6 * snap.Processes.size());
  EXPECT_EQ(denied, 1u);
  EXPECT_EQ(per_card, (std::vector<size_t>{42, 31, 36}));
  for (size_t i = 0; i < per_card.size(); i++) {
    size_t channels = 0;
    for (int64_t mc : snap.GPUs[i].GDDRChannels) channels += mc > 0 ? 1 : 0;
    EXPECT_GE(per_card[i] - channels, 31u) << "card " << i;
    EXPECT_LE(per_card[i] - channels, 39u) << "card " << i;
  }
  EXPECT_EQ(lines.size(), comments + processes + denied + 42 + 31 + 36);

  auto empty = splitLines(render("prom", testdata::emptySnapshot(), 1000));
  EXPECT_EQ(empty.size(), 52u);
  EXPECT_EQ(empty.back(), "b70_processes_denied 2");
}

// Whatever a card or process calls itself, no format carries a control byte other than the
// line ends, and a v2 reader finds exactly the keys an ordinary record has.
TEST(GoldenRecords, HostileTextStaysInert) {
  const auto hostile = testdata::hostileSnapshot();
  for (std::string format : {"v1", "v2", "prom", "json"}) {
    const std::string text = render(format, hostile, 1000);
    for (unsigned char c : text) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << format << ": byte " << int(c);
    }
  }
  auto keysOf = [](const snapshot::Snapshot& s) {
    snapshot::Snapshot read = snapshot::Parse(render("v2", s, 1000));
    std::vector<std::string> keys;
    for (const auto& g : read.GPUs) {
      for (const auto& [k, v] : g.Raw) keys.push_back(k);
    }
    return std::pair{keys, read};
  };
  auto ordinary = hostile;
  ordinary.GPUs[0].PCI = "0000:03:00.0";
  ordinary.GPUs[0].Reasons = {"PL1"};
  const auto [want_keys, _] = keysOf(ordinary);
  const auto [got_keys, read] = keysOf(hostile);
  EXPECT_EQ(got_keys, want_keys);
  ASSERT_EQ(read.GPUs.size(), 1u);
  EXPECT_EQ(read.GPUs[0].Index, 0);
  EXPECT_EQ(read.GPUs[0].Status, "limited");
  EXPECT_EQ(read.GPUs[0].PCI, "0000:03:00.0?status?clear?gpu?9?");
  EXPECT_EQ(read.GPUs[0].Reasons, (std::vector<std::string>{"PL1", "THERM?fake?1?"}));
  EXPECT_EQ(read.Processes.size(), 1u);
}

}  // namespace
}  // namespace voltrim::emit
