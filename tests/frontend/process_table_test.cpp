#include "frontend/process_table.h"

#include <gtest/gtest.h>

#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"

namespace voltrim::frontend {
namespace {

using testing::lines;
using testing::stripANSI;
using tuikit::layout::Width;

// The rows between the panel's edges, without the edges and trailing spaces.
std::vector<std::string> body(const std::string& panel) {
  auto ls = lines(stripANSI(panel));
  std::vector<std::string> out;
  for (size_t i = 1; i + 1 < ls.size(); ++i) {
    std::string l = ls[i].substr(4, ls[i].size() - 8);  // "│ " and " │", 3-byte glyphs
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string table(std::vector<snapshot::Process> procs, int w, int64_t denied = 0) {
  snapshot::Snapshot s;
  s.Processes = std::move(procs);
  s.DeniedPIDs = denied;
  return renderProcessTable(w, testing::input(s, w, 40));
}

TEST(ProcessTable, NoProcesses) {
  EXPECT_EQ(body(table({}, 100)), std::vector<std::string>{"no visible GPU clients"});
  EXPECT_EQ(body(table({}, 100, 2)),
            std::vector<std::string>{"no visible GPU clients · 2 hidden (run as root)"});
}

TEST(ProcessTable, ColumnsOrderAndHiddenCount) {
  std::string t = table(testing::threeProcesses(), 100, 1);
  EXPECT_EQ(body(t), (std::vector<std::string>{
                         "PID    GPU VRAM     3D   BLT  CMP  VID  ENH  NAME",
                         "300    0   2.0G     12%  0%   100% 0%   0%   —",
                         "900    0   2.0G     12%  0%   100% 0%   0%   llama-server",
                         "100    0   512M     12%  0%   100% 0%   0%   python3",
                         "1 hidden (run as root)",
                     }));
  for (const auto& l : lines(t)) EXPECT_EQ(Width(l), 100);
  EXPECT_EQ(lines(stripANSI(t))[0].find("╭ Processes ─"), 0u);
  // NAME is w - 49 = 51 cells: the header line fills the inner width of 96 exactly.
  EXPECT_EQ(Width(lines(stripANSI(t))[1]), 100);
  EXPECT_EQ(lines(stripANSI(t))[1].find("NAME    "), 4u + 45);
}

TEST(ProcessTable, NarrowPanelsAndWideValues) {
  auto procs = testing::threeProcesses();
  procs[0].PID = 1234567;   // fills its column and touches GPU
  procs[1].PID = 12345678;  // cut
  procs[2].Name = " \t ";   // blank
  procs[0].Name = "a\x1b[31mred";
  auto rows = body(table(procs, 100));
  // Listed 300 (blank name), 1234567, 12345678.
  EXPECT_EQ(rows[1].substr(rows[1].size() - 3), "—");
  EXPECT_EQ(rows[2].find("12345670   "), 0u);
  EXPECT_EQ(rows[2].substr(45), "a\uFFFD[31mred");
  EXPECT_EQ(rows[3].find("123456…0   "), 0u);

  // At 50 the NAME column keeps 6 cells and the rows are cut at the inner edge.
  std::string narrow = table(testing::threeProcesses(), 50);
  for (const auto& l : lines(narrow)) EXPECT_EQ(Width(l), 50);
  EXPECT_EQ(body(narrow)[0], "PID    GPU VRAM     3D   BLT  CMP  VID  ENH  …");
}

TEST(ProcessTable, StableOrderAndRowLimitGiveTheSameHead) {
  // One process listed for two cards: equal under less, collection order kept.
  snapshot::Process a;
  a.PID = 42;
  a.VRAMBytes = 1 << 20;
  a.GPUIndex = 1;
  a.Name = "first";
  snapshot::Process b = a;
  b.GPUIndex = 0;
  b.Name = "second";
  auto rows = body(table({a, b}, 100));
  EXPECT_NE(rows[1].find("first"), std::string::npos);
  EXPECT_NE(rows[2].find("second"), std::string::npos);

  auto many = fixtures::manyProcesses(500, 3);
  many.push_back(many[10]);  // a duplicate among ties
  many.back().Name = "dup";
  snapshot::Snapshot s;
  s.Processes = many;
  auto in = testing::input(s, 120, 40);
  auto full = lines(renderProcessTable(120, in));
  for (int k : {0, 1, 7, 100}) {
    auto head = lines(renderProcessTable(120, in, k));
    ASSERT_EQ(head.size(), static_cast<size_t>(k) + 3);
    for (int i = 0; i < k + 2; ++i)
      EXPECT_EQ(head[static_cast<size_t>(i)], full[static_cast<size_t>(i)]);
  }
  // The full listing is ordered by less, ties in collection order.
  std::vector<snapshot::Process> sorted = many;
  std::stable_sort(sorted.begin(), sorted.end(), less);
  auto rowsFull = body(renderProcessTable(120, in));
  ASSERT_EQ(rowsFull.size(), sorted.size() + 1);
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(rowsFull[i + 1].substr(0, 7).find(std::to_string(sorted[i].PID) + " "), 0u) << i;
    EXPECT_EQ(rowsFull[i + 1].substr(45), sorted[i].Name) << i;
  }
}

}  // namespace
}  // namespace voltrim::frontend
