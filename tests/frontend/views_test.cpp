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
#include "frontend/primitives.h"
#include "frontend/process_table.h"
#include "frontend/render.h"
#include "screen_fixtures.h"
#include "telvaros-tui-kit/layout/width.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

using ::testing::HasSubstr;
using testing::lines;
using ::testing::StartsWith;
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
  // The title says that this is one card of the fleet, and which.
  EXPECT_THAT(screen, HasSubstr("╭ GPU3 · Intel Arc Pro · focused 4 of 4 ─"));
  EXPECT_THAT(screen, ::testing::Not(HasSubstr("GPU0 ·")));
  for (const auto& l : lines(screen)) {
    // Process rows: "│ PID    GPU ..."; every one is on card 3.
    if (l.size() > 12 && l.substr(0, 4) == "│ " && isdigit(static_cast<unsigned char>(l[4]))) {
      EXPECT_EQ(l.substr(11, 2), "3 ") << l;
    }
  }
  in.view = ViewMode::Graphs;
  const std::string graphs = stripANSI(render(in));
  EXPECT_THAT(graphs, HasSubstr("╭ GPU3 · Intel Arc Pro · focused 4 of 4 ─"));
  EXPECT_THAT(graphs, ::testing::Not(HasSubstr("GPU0 ·")));
}

// Two cards a line only when each half shows a card down to its VRAM: label, state, a full
// utilisation bar, temperature, power and VRAM.
TEST(Fleet, TwoCardsALineWhenBothShowTheirVRAM) {
  EXPECT_EQ(fleetColumns(120, 4, 4), 1);
  EXPECT_EQ(fleetColumns(121, 4, 4), 2);
  EXPECT_EQ(fleetColumns(122, 4, 5), 1);  // "GPU10": a wider label
  EXPECT_EQ(fleetColumns(123, 4, 5), 2);
  EXPECT_EQ(fleetColumns(200, 1, 4), 1);
  viewInput in = testing::simInput(5, 121, 0, ViewMode::Fleet);
  EXPECT_EQ(fleetPanelLines(121, in), 3 + 2);
  EXPECT_EQ(fleetPanelLines(120, in), 5 + 2);
}

// Fields are kept by priority while they fit at their narrowest (temperature before power,
// every field before the sparkline), then widened in that order; they line up in the
// line's order: label, state, utilisation, power, temperature, VRAM, engines, sparkline.
TEST(Fleet, FieldsFitByPriority) {
  struct Case {
    int cells;
    std::vector<int> want;
  } cases[] = {
      {3, {0, 0, 0, 0, 0, 0, 0, 0}},
      {14, {4, 9, 0, 0, 0, 0, 0, 0}},
      {25, {4, 9, 4, 0, 5, 0, 0, 0}},     // the temperature before the power
      {33, {4, 9, 12, 0, 5, 0, 0, 0}},    // no room for the power: the bar takes it
      {36, {4, 9, 6, 8, 5, 0, 0, 0}},     // half of 80 columns: no VRAM
      {76, {4, 9, 15, 8, 5, 11, 16, 0}},  // 80 columns: all but the sparkline
      {78, {4, 9, 15, 8, 5, 11, 16, 0}},
      {79, {4, 9, 15, 8, 5, 11, 16, 4}},  // the sparkline comes last, from four cells
      {96, {4, 9, 15, 8, 5, 11, 16, 21}},
  };
  for (const auto& c : cases) EXPECT_EQ(fleetFieldCells(c.cells, 4), c.want) << c.cells;
}

TEST(Fleet, CardLineDrawsItsFields) {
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
      {36, "GPU0 ● clear      50% 123/250W 52°C "},  // no room for a bar, nor for VRAM
      {84, "GPU0 ● clear   █████░░░░░  50% 123/250W 52°C  8.0G/32.0G  3d 42% cmp 7%           ▄█"},
      {70, "GPU0 ● clear   █████░░░░░  50% 123/250W 52°C  8.0G/32.0G  3d 42%      "},  // one engine
  };
  for (const auto& c : cases) {
    const std::string line = fleetCardLine(g, &h, c.cells, 4, false, kT);
    EXPECT_EQ(Width(line), c.cells);
    EXPECT_EQ(stripANSI(line), c.want) << c.cells;
  }
  // The panels' words for the state; an idle card; no history, no sparkline.
  g.Status = "LIMITED";
  g.Engine3DPct = g.EngineCMPPct = g.EngineBLTPct = 0.4;
  const std::string limited = stripANSI(fleetCardLine(g, nullptr, 80, 5, true, kT));
  EXPECT_THAT(limited, ::testing::StartsWith("GPU0  ● LIMITED "));
  EXPECT_THAT(limited, HasSubstr("8.0G/32.0G  idle "));
}

// Readings past the levels take the warning and critical colours; below, the good colour.
TEST(Fleet, ColoursByLevel) {
  snapshot::GPU g = fixtures::fullCard(0);
  auto colourOf = [&g](const std::string& text) {
    const std::string line = fleetCardLine(g, nullptr, 96, 4, false, kT);
    const size_t at = line.find(text);
    return at == std::string::npos ? std::string("missing") : line.substr(0, at);
  };
  auto endsWithColour = [](const std::string& before, Color c) {
    const std::string x = fg(kT, c).Render("x");
    return before.ends_with(x.substr(0, x.find('x')));
  };
  g.TempMaxMC = 52000;
  EXPECT_TRUE(endsWithColour(colourOf("52°C"), kT.Good));
  g.TempMaxMC = 71000;
  EXPECT_TRUE(endsWithColour(colourOf("71°C"), kT.Warn));
  g.TempMaxMC = 86000;
  EXPECT_TRUE(endsWithColour(colourOf("86°C"), kT.Bad));
  g.PowerMW = g.CapMW;
  EXPECT_TRUE(endsWithColour(colourOf("250/250W"), kT.Bad));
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
    for (const auto& l : columnChart(c.values, {0, 100}, c.width, c.rows, kT)) {
      got.push_back(stripANSI(l));
      EXPECT_EQ(Width(l), c.width);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Two values a cell, four dots a row, on the scale's range; the newest at the right.
TEST(Chart, BrailleDotsOnTheScale) {
  struct Case {
    std::vector<double> values;
    ChartScale scale;
    int width, rows;
    std::vector<std::string> want;
  } cases[] = {
      {{0, 50, 100, 25}, {0, 100}, 2, 1, {"⢠⣇"}},  // 0 and 50: no dot and two; 100 and 25
      {{10, 15}, {0, 100}, 1, 1, {"⢀"}},           // 10 rounds to no dot, 15 to one
      {{100}, {0, 100}, 2, 1, {" ⢸"}},             // one value: the right of the last cell
      {{100, 50}, {0, 100}, 1, 2, {"⡇", "⣿"}},     // eight steps over two rows
      {{10, 60}, {20, 100}, 1, 1, {"⢠"}},          // 60 °C is half of 20 to 100; below 20 none
      {{-1, NAN}, {0, 100}, 1, 1, {" "}},          // no reading
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& l : dotChart(c.values, c.scale, c.width, c.rows, kT)) {
      got.push_back(stripANSI(l));
      EXPECT_EQ(Width(l), c.width);
    }
    EXPECT_EQ(got, c.want) << c.values.size();
  }
  // A cell takes the colour of its higher value's level.
  const auto hot = dotChart({10, 95}, {0, 100, {50, 90}}, 1, 1, kT).front();
  EXPECT_EQ(hot, fg(kT, kT.Bad).Render("⢸"));
}

TEST(Graphs, ChartHeightFromTheRoom) {
  EXPECT_EQ(graphPanelLines(2), 14);
  EXPECT_EQ(chartRowsFor(17, 1), 2);
  EXPECT_EQ(chartRowsFor(1000, 1), kMaxChartRows);
  EXPECT_EQ(chartRowsFor(14 * 2 + 1, 2), 2);
  EXPECT_EQ(chartRowsFor(14 * 2, 2), 1);
  EXPECT_EQ(chartRowsFor(3, 16), 1);
}

// Each chart states its range at its left edge and charts two samples a cell; its stats and
// the span cover the samples it charts.
TEST(Graphs, ScalesStatsAndSpanOfTheChartedSamples) {
  viewInput in = testing::input({}, 40, 0);
  snapshot::GPU g = fixtures::fullCard(7);
  g.CapMW = 0;  // no cap: power is charted against its highest value
  in.snap.GPUs = {g};
  for (int i = 0; i < 100; ++i) {
    g.UtilPct = i;
    g.PowerMW = 1000 * i;
    g.VRAMKnown = i >= 95;
    in.snap.CollectedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1000 + 2 * i));
    in.snap.GPUs = {g};
    recordHistory(in.history, in.snap);
  }
  // 36 cells less a gutter of 6 ("100°C" and a space): 30 cells, samples 40 to 99, 118 s.
  const auto panel = lines(stripANSI(renderGraphPanel(40, in, g, 2)));
  ASSERT_EQ(panel.size(), static_cast<size_t>(graphPanelLines(2)));
  EXPECT_THAT(panel[0], HasSubstr("span 1m58s"));
  EXPECT_THAT(panel[1], HasSubstr("UTIL now 99% · min 40% · max 99%"));
  EXPECT_THAT(panel[2], StartsWith("│  100% "));
  EXPECT_THAT(panel[3], StartsWith("│    0% "));
  EXPECT_THAT(panel[4], HasSubstr("PWR  now 99W · min 40W · max 99W"));
  // Against the highest power, 99 W: its last cell is full on both rows.
  EXPECT_THAT(panel[5], StartsWith("│   99W "));
  EXPECT_THAT(panel[5], ::testing::EndsWith("⣿ │"));
  EXPECT_THAT(panel[6], StartsWith("│    0W "));
  EXPECT_THAT(panel[8], StartsWith("│ 100°C "));
  EXPECT_THAT(panel[9], StartsWith("│  20°C "));
  EXPECT_THAT(panel[10], HasSubstr("VRAM now 25% · min 25% · max 25%"));
  for (const auto& l : panel) EXPECT_EQ(Width(l), 40) << l;
  // A card without history draws blank charts of the same height.
  snapshot::GPU other = fixtures::fullCard(8);
  EXPECT_EQ(lines(renderGraphPanel(40, in, other, 2)).size(), panel.size());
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
