// The views beyond the card panels: their screens fit the terminal at every size and scroll
// offset, and their pieces (fleet lines, charts, the history, the process orders) do what
// they say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "fixtures/records.h"
#include "frontend/chart.h"
#include "frontend/fleet.h"
#include "frontend/graphs.h"
#include "frontend/history.h"
#include "frontend/process_table.h"
#include "frontend/render.h"
#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

using ::testing::HasSubstr;
using testing::lines;
using testing::stripANSI;
using tuikit::layout::Width;

const Theme kT = tuikit::theme::Default();

bool isNotice(const std::string& row) {
  return stripANSI(row).rfind("  … (resize terminal", 0) == 0;
}

// Every screen is exactly the terminal: height lines of width cells. One line further down,
// the rows under the header move up by one; at the furthest offset scrollRange reports, the
// last line of the body is on the screen and no cut-off notice is. The charts take their
// height from the terminal's, so only the other views compare with the screen of unknown
// height.
TEST(Views, EveryViewAndOffsetFitsTheTerminal) {
  std::vector<viewInput> inputs;
  for (int cards : {1, 4, 16}) inputs.push_back(testing::simInput(cards, 80, 24, ViewMode::Cards));
  viewInput odd = testing::input({}, 80, 24);  // no cards, a long error
  odd.snap.Errs = {"probe failed: \x1b[31m" + std::string(300, 'e')};
  inputs.push_back(odd);
  viewInput wide = testing::simInput(2, 80, 24, ViewMode::Cards, 3);  // a short history
  wide.snap.GPUs[0].Name = "显卡 \U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 \xff";
  wide.snap.Processes = fixtures::manyProcesses(300, 2);
  wide.snap.DeniedPIDs = 2;
  inputs.push_back(wide);
  viewInput who = testing::simInput(2, 80, 24, ViewMode::Cards, 3);
  who.snap.Processes = testing::whoProcesses();
  who.whoCards = true;
  who.filter = "e";
  who.selected = Selection{6001, 0, 3};
  inputs.push_back(who);

  for (size_t i = 0; i < inputs.size(); ++i) {
    for (ViewMode view : {ViewMode::Cards, ViewMode::Fleet, ViewMode::Graphs}) {
      for (bool focused : {false, true}) {
        for (int w : {1, 9, 39, 40, 79, 80, 81, 133, 200}) {
          for (int h : {1, 3, 7, 24, 60}) {
            viewInput in = inputs[i];
            in.view = view;
            in.width = w;
            in.height = h;
            if (focused && !in.snap.GPUs.empty()) in.focus = in.snap.GPUs.back().Index;
            SCOPED_TRACE("input " + std::to_string(i) + " view " +
                         std::to_string(static_cast<int>(view)) + (focused ? " focused " : " ") +
                         std::to_string(w) + "x" + std::to_string(h));
            const int header = in.snap.GPUs.empty() ? 3 : 4;
            const int avail = std::max(h - 2, 1);
            const ScrollRange range = scrollRange(in);
            if (view != ViewMode::Graphs) {
              in.height = 0;
              const auto whole = lines(render(in));
              in.height = h;
              ASSERT_EQ(range.max, std::max(static_cast<int>(whole.size()) - 2 - avail, 0));
            }
            std::map<int, std::vector<std::string>> screens;
            for (int offset : {0, 1, range.page, range.max - 1, range.max, range.max + 5}) {
              if (offset < 0) continue;
              in.scroll = offset;
              const auto screen = lines(render(in));
              ASSERT_EQ(screen.size(), static_cast<size_t>(h)) << offset;
              for (const auto& l : screen) ASSERT_EQ(Width(l), w) << offset << stripANSI(l);
              screens[offset] = screen;
            }
            EXPECT_EQ(screens[range.max + 5], screens[range.max]);
            const bool readable = w >= 40;  // the notice is whole
            if (readable && avail > header + 1) {
              EXPECT_FALSE(isNotice(screens[range.max][static_cast<size_t>(avail - 1)]));
            }
            if (range.max == 0 || avail <= header + 2) continue;
            if (readable) {
              EXPECT_TRUE(isNotice(screens[range.max - 1][static_cast<size_t>(avail - 1)]));
            }
            for (int s : {0, range.max - 1}) {
              for (int r = header + 1; r + 2 < avail; ++r) {
                ASSERT_EQ(screens[s + 1][static_cast<size_t>(r)],
                          screens[s][static_cast<size_t>(r + 1)])
                    << "offset " << s << " row " << r;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Views, UnfocusedAndUnscrolledCardsViewIsTheCardPanels) {
  viewInput in = testing::simInput(4, 100, 60, ViewMode::Cards);
  viewInput fleet = in;
  fleet.view = ViewMode::Fleet;
  EXPECT_NE(render(in), render(fleet));
  viewInput sorted = in;
  sorted.sort = SortOrder::VRAM;
  sorted.scroll = -3;  // a negative offset is none
  EXPECT_EQ(render(in), render(sorted));
}

TEST(Views, FocusShowsOneCardAndItsProcesses) {
  viewInput in = testing::simInput(4, 100, 0, ViewMode::Cards);
  in.focus = 3;
  const std::string screen = stripANSI(render(in));
  EXPECT_THAT(screen, HasSubstr("GPU3 ·"));
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("GPU0 ·")));
  for (const auto& l : lines(screen)) {
    // Process rows: "│ PID    GPU ..."; every one is on card 3.
    if (l.size() > 12 && l.substr(0, 4) == "│ " && isdigit(static_cast<unsigned char>(l[4]))) {
      EXPECT_EQ(l.substr(11, 2), "3 ") << l;
    }
  }
  in.view = ViewMode::Graphs;
  const std::string graphs = stripANSI(render(in));
  EXPECT_THAT(graphs, HasSubstr("GPU3 ·"));
  EXPECT_THAT(graphs, ::testing::Not(HasSubstr("GPU0 ·")));
}

TEST(Fleet, TwoCardsALineFrom80Cells) {
  EXPECT_EQ(fleetColumns(79, 4), 1);
  EXPECT_EQ(fleetColumns(80, 4), 2);
  EXPECT_EQ(fleetColumns(200, 1), 1);
  viewInput in = testing::simInput(5, 80, 0, ViewMode::Fleet);
  EXPECT_EQ(fleetPanelLines(80, in), 3 + 2);
  EXPECT_EQ(fleetPanelLines(79, in), 5 + 2);
}

// Fields go in their order as long as they fit; the sparkline takes the rest.
TEST(Fleet, CardLineKeepsWhatFits) {
  snapshot::GPU g = fixtures::fullCard(0);
  g.Engine3DPct = 42.4;
  g.EngineCMPPct = 7;
  g.EngineBLTPct = 1.5;
  CardHistory h{.Index = 0, .Samples = {}};
  for (double u : {0.0, 50.0, 100.0}) {
    h.Samples.Push(Sample{.atMS = 1, .utilPct = static_cast<float>(u)});
  }
  struct Case {
    int cells;
    const char* want;
  } cases[] = {
      {36, "GPU0  ok   ███░░  50% 123/250W 52°C "},
      {35, "GPU0  ok   ███░░  50% 123/250W   ▄█"},  // no room for the temperature
      {60, "GPU0  ok   █████░░░░░  50% 123/250W 52°C  8.0G/32.0G      ▄█"},
      {70, "GPU0  ok   █████░░░░░  50% 123/250W 52°C  8.0G/32.0G  3d 42% cmp 7%   "},
      {75, "GPU0  ok   █████░░░░░  50% 123/250W 52°C  8.0G/32.0G  3d 42% cmp 7%      ▄█"},
  };
  for (const auto& c : cases) {
    const std::string line = fleetCardLine(g, &h, c.cells, 4, false, kT);
    EXPECT_EQ(Width(line), c.cells);
    EXPECT_EQ(stripANSI(line), c.want) << c.cells;
  }
  g.Status = "LIMITED";
  g.Engine3DPct = g.EngineCMPPct = g.EngineBLTPct = 0.4;
  const std::string limited = stripANSI(fleetCardLine(g, nullptr, 80, 5, true, kT));
  EXPECT_THAT(limited, ::testing::StartsWith("GPU0   LIM  "));
  EXPECT_THAT(limited, HasSubstr("8.0G/32.0G  idle "));
}

TEST(Chart, ColumnsInEighthsNewestAtTheRight) {
  struct Case {
    std::vector<double> values;
    int width, rows;
    std::vector<std::string> want;
  } cases[] = {
      {{0, 12.5, 50, 100, 150}, 5, 1, {" ▁▄██"}},
      {{50, 100}, 4, 1, {"  ▄█"}},               // blank before the first sample
      {{-1, NAN, 100}, 3, 1, {"  █"}},           // no reading is blank
      {{1, 2, 3, 100, 75}, 2, 2, {"█▄", "██"}},  // the last width values, two rows
      {{25}, 1, 2, {" ", "▄"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& l : columnChart(c.values, 100, c.width, c.rows, kT)) {
      got.push_back(stripANSI(l));
      EXPECT_EQ(Width(l), c.width);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(Graphs, ChartHeightFromTheRoom) {
  EXPECT_EQ(graphPanelLines(2), 14);
  EXPECT_EQ(chartRowsFor(17, 1), 2);
  EXPECT_EQ(chartRowsFor(1000, 1), kMaxChartRows);
  EXPECT_EQ(chartRowsFor(14 * 2 + 1, 2), 2);
  EXPECT_EQ(chartRowsFor(14 * 2, 2), 1);
  EXPECT_EQ(chartRowsFor(3, 16), 1);
}

TEST(Graphs, StatsAndSpanOfTheChartedSamples) {
  viewInput in = testing::input({}, 40, 0);
  snapshot::GPU g = fixtures::fullCard(7);
  g.CapMW = 0;  // no cap: power is charted against its highest value
  in.snap.GPUs = {g};
  for (int i = 0; i < 50; ++i) {
    g.UtilPct = i;
    g.PowerMW = 1000 * i;
    g.VRAMKnown = i >= 45;
    in.snap.CollectedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1000 + 2 * i));
    in.snap.GPUs = {g};
    recordHistory(in.history, in.snap);
  }
  // 36 columns: samples 14 to 49, 70 s apart.
  const auto panel = lines(stripANSI(renderGraphPanel(40, in, g, 1)));
  ASSERT_EQ(panel.size(), static_cast<size_t>(graphPanelLines(1)));
  EXPECT_THAT(panel[0], HasSubstr("span 1m10s"));
  EXPECT_THAT(panel[1], HasSubstr("UTIL now 49% · min 14% · max 49%"));
  EXPECT_THAT(panel[3], HasSubstr("PWR  now 49W · min 14W · max 49W"));
  // Against the highest power: 14 W of 49 W is two eighths, 49 W a full cell.
  EXPECT_EQ(panel[4].substr(0, 7), "│ ▂");
  EXPECT_EQ(panel[4].substr(panel[4].size() - 13), "███ │");
  EXPECT_THAT(panel[7], HasSubstr("VRAM now 25% · min 25% · max 25%"));
  // A card without history draws blank charts of the same height.
  snapshot::GPU other = fixtures::fullCard(8);
  EXPECT_EQ(lines(renderGraphPanel(40, in, other, 1)).size(), panel.size());
}

TEST(History, RingKeepsTheLastSamplesInOrder) {
  SampleRing ring;
  for (size_t i = 0; i < kHistorySamples + 7; ++i) {
    ring.Push(Sample{.atMS = static_cast<int64_t>(i)});
  }
  ASSERT_EQ(ring.Size(), kHistorySamples);
  EXPECT_EQ(ring.At(0).atMS, 7);
  EXPECT_EQ(ring.At(kHistorySamples - 1).atMS, static_cast<int64_t>(kHistorySamples + 6));
  // Equal by content, wherever the ring starts in its storage.
  SampleRing same;
  for (size_t i = 7; i < kHistorySamples + 7; ++i)
    same.Push(Sample{.atMS = static_cast<int64_t>(i)});
  EXPECT_TRUE(ring == same);
  same.Push(Sample{});
  EXPECT_FALSE(ring == same);
}

// The storage is taken at the first sample, whole: the samples after it never move it.
TEST(History, RingNeverReallocates) {
  SampleRing ring;
  ring.Push(Sample{.atMS = 0});
  const Sample* first = &ring.At(0);
  for (size_t i = 1; i < 2 * kHistorySamples + 1; ++i) {
    ring.Push(Sample{.atMS = static_cast<int64_t>(i)});
    if (ring.Size() < kHistorySamples) {
      ASSERT_EQ(&ring.At(0), first) << i;
    }
  }
  // Full and wrapped twice over: the oldest is back at the start of the same storage.
  EXPECT_EQ(&ring.At(0), first + 1);
  EXPECT_EQ(&ring.At(kHistorySamples - 1), first);
}

TEST(History, FollowsTheCardsOfTheSnapshot) {
  History h;
  snapshot::Snapshot s;
  s.GPUs = {fixtures::fullCard(0), fixtures::fullCard(1)};
  recordHistory(h, s);
  recordHistory(h, s);
  s.GPUs = {fixtures::fullCard(1), fixtures::fullCard(5),
            fixtures::fullCard(5)};  // 0 gone, 5 twice
  s.GPUs[0].UtilPct = NAN;           // not a number reads as 0, so a sample equals itself
  s.GPUs[1].VRAMKnown = false;
  recordHistory(h, s);
  ASSERT_EQ(h.Cards.size(), 3u);
  EXPECT_EQ(h.Cards[0].Index, 1);
  EXPECT_EQ(h.Cards[0].Samples.Size(), 3u);
  EXPECT_EQ(h.Cards[0].Samples.At(2).utilPct, 0.0f);
  EXPECT_EQ(h.Cards[1].Samples.Size(), 1u);
  EXPECT_EQ(h.Cards[1].Samples.At(0).vramPct, -1.0f);
  EXPECT_EQ(h.Cards[2].Samples.Size(), 1u);
  EXPECT_EQ(h.Of(0), nullptr);
  s.GPUs.assign(kHistoryCards + 3, fixtures::fullCard(2));
  recordHistory(h, s);
  EXPECT_EQ(h.Cards.size(), kHistoryCards);
}

TEST(ProcessOrder, EachOrderThenTheFirstThenCollection) {
  auto p = [](int64_t pid, int vramMiB, double d3, double cmp, double vid, const char* name,
              const char* user) {
    snapshot::Process x;
    x.PID = pid;
    x.VRAMBytes = static_cast<uint64_t>(vramMiB) << 20;
    x.Engine3DPct = d3;
    x.EngineCMPPct = cmp;
    x.EngineVIDPct = vid;
    x.Name = name;
    x.User = user;
    return x;
  };
  snapshot::Snapshot s;
  s.Processes = {p(40, 100, 5, NAN, 0, "b", "bob"), p(10, 300, 50, 1, 0, "a", "alice"),
                 p(30, 300, 50, 9, 70, "c", ""), p(20, 200, 5, 9, 0, "a", "alice"),
                 p(10, 300, 50, 1, 0, "dup", "alice")};  // the same process on a second card
  struct Case {
    SortOrder order;
    const char* mark;
    std::vector<int64_t> pids;
  } cases[] = {
      {SortOrder::VRAM, "", {10, 10, 30, 20, 40}},
      {SortOrder::Engine3D, "3D▼", {10, 10, 30, 20, 40}},
      {SortOrder::EngineCMP, "CMP▼", {30, 20, 10, 10, 40}},  // not a number is last
      {SortOrder::EngineVID, "VID▼", {30, 10, 10, 20, 40}},
      {SortOrder::PID, "PID▲", {10, 10, 20, 30, 40}},
      {SortOrder::Name, "NAME▲", {10, 20, 40, 30, 10}},
      {SortOrder::User, "USER▲", {30, 10, 10, 20, 40}},  // an unknown user first
  };
  SortOrder next = SortOrder::VRAM;
  for (const auto& c : cases) {
    EXPECT_EQ(next, c.order);
    next = nextSort(next);
    viewInput in = testing::input(s, 100, 0);
    in.sort = c.order;
    in.whoCards = true;  // the USER column, to be marked
    const auto table = lines(stripANSI(renderProcessTable(100, in)));
    ASSERT_EQ(table.size(), s.Processes.size() + 3);
    if (*c.mark != '\0') {
      EXPECT_THAT(table[1], HasSubstr(c.mark));
    }
    EXPECT_EQ(Width(table[1]), 100);
    std::vector<int64_t> got;
    for (size_t i = 2; i < table.size() - 1; ++i) got.push_back(std::stoll(table[i].substr(4, 7)));
    EXPECT_EQ(got, c.pids) << c.mark;
  }
  EXPECT_EQ(next, SortOrder::VRAM);
}

}  // namespace
}  // namespace voltrim::frontend
