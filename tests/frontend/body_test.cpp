// The body's blocks: the screen is laid out from the lines each block states before any is
// drawn, so every kind of panel must draw exactly that many.
#include "frontend/body.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fleet_fixtures.h"
#include "frontend/hosts.h"
#include "screen_fixtures.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

struct Case {
  std::string name;
  viewInput in;
};

// Each kind of panel (card, process table, fleet, graphs, help, degraded) at widths from
// below the smallest panel up, with and without a focus, and with outside text that could
// break a line.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (ViewMode view : {ViewMode::Cards, ViewMode::Fleet, ViewMode::Graphs}) {
    for (int cards : {1, 5}) {
      for (int w : {1, 39, 79, 80, 200}) {
        viewInput in = testing::simInput(cards, w, 0, view, 5);
        const std::string name = std::to_string(static_cast<int>(view)) + " view, " +
                                 std::to_string(cards) + " cards at " + std::to_string(w);
        out.push_back({name, in});
        in.focus = in.snap.GPUs.back().Index;
        out.push_back({name + ", focused", in});
      }
    }
  }
  // Who runs each process, a filter and a selection, at widths where the who columns come
  // and go.
  for (int w : {39, 70, 80, 91, 200}) {
    viewInput who = testing::input({}, w, 0);
    who.snap.GPUs = {fixtures::fullCard(0)};
    who.snap.Processes = testing::whoProcesses();
    who.whoCards = true;
    out.push_back({"who at " + std::to_string(w), who});
    who.filter = "o";
    who.selected = Selection{5150, 0, 1};
    out.push_back({"who, filtered and selected, at " + std::to_string(w), who});
    who.filter = "no such process";
    out.push_back({"who, all filtered out, at " + std::to_string(w), who});
  }
  viewInput hostile = testing::input({}, 100, 0);
  snapshot::GPU g = fixtures::fullCard(0);
  g.Name = "Evil\nCard B70";
  g.Link = "Gen5\nx16";
  g.Status = "limited";
  g.Reasons = {"PL1\nTHERM"};
  hostile.snap.GPUs = {g};
  hostile.snap.Processes = testing::threeProcesses();
  hostile.snap.Processes[0].Name = "two\nlines";
  hostile.snap.DeniedPIDs = 2;
  out.push_back({"outside text with line feeds", hostile});
  hostile.snap.Processes.clear();
  out.push_back({"no processes, some hidden", hostile});
  hostile.help = true;
  out.push_back({"help", hostile});
  viewInput none = testing::input({}, 100, 0);
  none.snap.Errs = {"probe failed\nbadly"};
  out.push_back({"no cards", none});
  // A server's fleet, whole and with a host focused; and before its first answer.
  for (int w : {1, 39, 80, 200}) {
    const std::string at = " at " + std::to_string(w);
    out.push_back({"server's fleet" + at, testing::fleetModel(w, 0).shown});
    out.push_back(
        {"server's fleet, a host focused" + at, testing::fleetModel(w, 0, {"tab", "f"}).shown});
    out.push_back({"a host's graphs" + at, testing::fleetModel(w, 0, {"g"}).shown});
  }
  out.push_back({"server's fleet before an answer", NewFleet(nullptr, nullptr).shown});
  return out;
}

TEST(Body, EveryBlockDrawsTheLinesItStates) {
  for (const auto& c : cases()) {
    // The charts take their rows from the room.
    for (int room : {1, 30, INT_MAX}) {
      const auto blocks = bodyBlocks(c.in.width, c.in, room);
      ASSERT_FALSE(blocks.empty()) << c.name;
      for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].draw(0, INT_MAX).size(), static_cast<size_t>(blocks[i].lines))
            << c.name << ", room " << room << ", block " << i;
      }
    }
  }
}

// The fleet panel draws only the lines asked for: each window is that part of the whole.
TEST(Body, TheHostsPanelDrawsWindowsOfItself) {
  for (int w : {39, 120, 200}) {
    const viewInput in = testing::fleetModel(w, 0, {"tab", "f"}).shown;
    const std::vector<std::string> whole = hostsPanelWindow(w, in, 0, INT_MAX);
    ASSERT_EQ(whole.size(), static_cast<size_t>(hostsPanelLines(w, in)));
    for (int from = 0; from <= static_cast<int>(whole.size()); ++from) {
      for (int count : {0, 1, 3}) {
        const auto end = std::min(whole.size(), static_cast<size_t>(from + count));
        EXPECT_EQ(hostsPanelWindow(w, in, from, count),
                  std::vector<std::string>(whole.begin() + from,
                                           whole.begin() + static_cast<std::ptrdiff_t>(end)))
            << w << " from " << from << " count " << count;
      }
    }
  }
}

}  // namespace
}  // namespace voltrim::frontend
