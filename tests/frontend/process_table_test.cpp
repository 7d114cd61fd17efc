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
  ASSERT_EQ(static_cast<size_t>(processTableLines(in)), full.size());
  // Any run of lines is drawn as the same lines of the whole panel.
  for (auto [from, count] : {std::pair{0, 0}, {0, 1}, {0, 9}, {5, 100}, {250, 7}, {498, 10}}) {
    auto window = processTableWindow(120, in, from, count);
    const size_t to = std::min(full.size(), static_cast<size_t>(from + count));
    ASSERT_EQ(window.size(), to - static_cast<size_t>(from)) << from;
    for (size_t i = 0; i < window.size(); ++i) EXPECT_EQ(window[i], full[from + i]) << from;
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

namespace voltrim::frontend {
namespace {

viewInput whoInput(int w) {
  snapshot::Snapshot s;
  s.Processes = testing::whoProcesses();
  viewInput in = testing::input(s, w, 40);
  in.whoCards = true;
  return in;
}

// As the terminal narrows: NAME gives up the command line for the name, then OWNER goes, then
// USER; NAME keeps 12 cells beside them. Columns nobody has a value for are never shown, and
// without who the table is the plain one at every width.
TEST(ProcessTable, WhoColumnsDropInOrder) {
  const std::vector<std::string> plain = {"PID", "GPU", "VRAM", "3D",  "BLT",
                                          "CMP", "VID", "ENH",  "NAME"};
  const std::vector<std::string> user = {"PID", "GPU", "VRAM", "USER", "3D",
                                         "BLT", "CMP", "VID",  "ENH",  "NAME"};
  std::vector<std::string> all = user;
  all.insert(all.end() - 1, "OWNER");
  struct {
    int w;
    std::vector<std::string> want;
    bool cmdline;
  } cases[] = {
      {200, all, true},  {96, all, true},   {95, all, false},   {91, all, false},
      {90, user, true},  {76, user, true},  {75, user, false},  {71, user, false},
      {70, plain, true}, {66, plain, true}, {65, plain, false}, {40, plain, false},
  };
  for (const auto& c : cases) {
    const viewInput in = whoInput(c.w);
    EXPECT_EQ(processColumns(c.w, in), c.want) << c.w;
    const auto rows = body(renderProcessTable(c.w, in));
    const bool shown = rows[1].find("llama-server -m") != std::string::npos;
    EXPECT_EQ(shown, c.cmdline) << c.w << ": " << rows[1];
    for (const auto& l : lines(renderProcessTable(c.w, in))) EXPECT_EQ(Width(l), std::max(c.w, 8));
  }
  viewInput off = whoInput(200);
  off.whoCards = false;
  EXPECT_EQ(processColumns(200, off), plain);
  viewInput unknown = testing::input({}, 200, 40);  // who asked for, nothing known of it
  unknown.snap.Processes = testing::threeProcesses();
  unknown.whoCards = true;
  EXPECT_EQ(processColumns(200, unknown), plain);
  EXPECT_EQ(renderProcessTable(200, unknown), [&] {
    unknown.whoCards = false;
    return renderProcessTable(200, unknown);
  }());
}

// Where the source keeps an energy account, Wh joins the who columns after the loads: it goes
// after OWNER as the terminal narrows, and before USER. A process the account does not know
// reads "—".
TEST(ProcessTable, WhColumnDropsBetweenOwnerAndUser) {
  const std::vector<std::string> user = {"PID", "GPU", "VRAM", "USER", "3D",  "BLT",
                                         "CMP", "VID", "ENH",  "Wh",   "NAME"};
  std::vector<std::string> all = user;
  all.insert(all.end() - 1, "OWNER");
  std::vector<std::string> userOnly = user;
  userOnly.erase(userOnly.end() - 2);
  struct {
    int w;
    std::vector<std::string> want;
  } cases[] = {{200, all},
               {98, all},
               {97, user},
               {78, user},
               {77, userOnly},
               {71, userOnly},
               {70, {"PID", "GPU", "VRAM", "3D", "BLT", "CMP", "VID", "ENH", "NAME"}}};
  for (const auto& c : cases) {
    viewInput in = whoInput(c.w);
    for (auto& p : in.snap.Processes) p.EnergyUJ = 15'300'000'000;  // 4.25 Wh
    in.snap.Processes.back().EnergyUJ = -1;
    EXPECT_EQ(processColumns(c.w, in), c.want) << c.w;
    if (c.want.size() < user.size()) continue;
    const std::string table = renderProcessTable(c.w, in);
    EXPECT_NE(table.find("4.25"), std::string::npos) << table;
    EXPECT_NE(table.find("—      "), std::string::npos) << table;
  }
}

// Outside text in the who columns is made safe and cut to its column, keeping the gap.
TEST(ProcessTable, WhoTextIsMadeSafe) {
  const auto rows = body(renderProcessTable(200, whoInput(200)));
  const std::string& hostile = rows.back();  // 9999, the least VRAM
  EXPECT_EQ(hostile.find('\x1b'), std::string::npos);
  EXPECT_EQ(hostile.find('\a'), std::string::npos);
  EXPECT_NE(hostile.find("mal\uFFFD]0;x… 4%"), std::string::npos) << hostile;
  EXPECT_NE(hostile.find("sh -c 'x\uFFFD[31m\uFFFDrm -rf /'"), std::string::npos) << hostile;
}

TEST(ProcessTable, FilterKeepsWhatMatchesAndSaysWhatItHides) {
  struct {
    const char* filter;
    std::vector<int64_t> pids;
  } cases[] = {
      {"", {4242, 5150, 7007, 6001, 8080, 9999}},
      {"ALICE", {4242}},      // a user, in any letter case
      {"vllm", {5150}},       // a command line
      {"docker:", {5150}},    // the owner as shown
      {"1b2c3d4e", {7007}},   // a pod
      {"session-3", {6001}},  // a unit
      {"blender", {8080}},    // a name
      {"nothing of the sort", {}},
  };
  for (const auto& c : cases) {
    viewInput in = whoInput(120);
    in.filter = c.filter;
    const auto rows = body(renderProcessTable(120, in));
    std::vector<int64_t> got;
    for (size_t i = 1; i < rows.size() && !c.pids.empty(); ++i) got.push_back(std::stoll(rows[i]));
    EXPECT_EQ(got, c.pids) << c.filter;
    EXPECT_EQ(processTableLines(in), static_cast<int>(lines(renderProcessTable(120, in)).size()));
    const std::string top = lines(stripANSI(renderProcessTable(120, in)))[0];
    if (*c.filter == '\0') {
      EXPECT_EQ(top.find("filter"), std::string::npos);
    } else {
      EXPECT_NE(top.find("filter \"" + std::string(c.filter) + "\" hides " +
                         std::to_string(6 - c.pids.size())),
                std::string::npos)
          << top;
    }
    if (c.pids.empty()) {
      EXPECT_EQ(rows, std::vector<std::string>{"no process matches the filter"});
    }
  }
}

}  // namespace
}  // namespace voltrim::frontend
