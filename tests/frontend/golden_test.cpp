// Whole screens against golden files: NAME.ansi holds the bytes, NAME.txt the same screen
// with the escape sequences stripped, for reading in a diff. VOLTRIM_UPDATE_GOLDEN=1
// rewrites both from the current drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "base/env.h"
#include "fleet_fixtures.h"
#include "frontend/render.h"
#include "screen_fixtures.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

using namespace std::chrono_literals;
using fixtures::fullCard;

struct Golden {
  const char* name;
  int width, height;
  viewInput (*make)(int w, int h);
};
// The name, not the bytes: a test's name and its printed parameter stay the same from run to
// run.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

snapshot::Snapshot oneCard() {
  snapshot::Snapshot s;
  s.GPUs = {fullCard(0)};
  s.Processes = testing::threeProcesses();
  return s;
}

// Three cards: one limited with its reasons and a downtrained link, one without VRAM or
// fan and stale temperatures, one hot with only the GDDR summary; processes on all, some
// hidden.
snapshot::Snapshot fleet() {
  snapshot::Snapshot s;
  s.GPUs = {fullCard(0), fullCard(1), fullCard(2)};
  auto& limited = s.GPUs[0];
  limited.Status = "limited";
  limited.Throttle = "limited";
  limited.Reasons = {"PL1", "THERM"};
  limited.Downtrained = true;
  limited.Link = "Gen4 x8";
  limited.UtilPct = 99.6;
  limited.PowerMW = 251000;
  auto& stale = s.GPUs[1];
  stale.VRAMKnown = false;
  stale.VRAMUsedBytes = stale.VRAMTotalBytes = 0;
  stale.VRAMPct = 0;
  stale.Raw.clear();
  stale.TempCoreStale = stale.TempPCIEStale = true;
  stale.ClkGTMHz = 0;
  stale.UtilPct = 0;
  stale.PowerMW = 35000;
  auto& hot = s.GPUs[2];
  hot.GDDRChannels.clear();
  hot.GDDRMinMC = 71000;
  hot.GDDRAvgMC = 80500;
  hot.GDDRMaxMC = 91000;
  hot.GDDRHotCh = 5;
  hot.TempMaxMC = 91000;
  hot.TempCoreMC = 88000;
  s.Processes = testing::threeProcesses();
  s.Processes[1].GPUIndex = 2;
  s.Processes.push_back(s.Processes[0]);
  s.Processes.back().GPUIndex = 1;
  s.DeniedPIDs = 2;
  return s;
}

viewInput typical(int w, int h) { return testing::input(oneCard(), w, h); }
viewInput several(int w, int h) { return testing::input(fleet(), w, h); }
viewInput hotStrip(int w, int h) {
  auto s = oneCard();
  s.GPUs[0].GDDRChannels = {69000, 72000, 86000, 50000};
  s.GPUs[0].GDDRHotCh = 0;
  s.Processes.clear();
  s.DeniedPIDs = 5;
  return testing::input(s, w, h);
}
viewInput help(int w, int h) {
  auto in = testing::input(oneCard(), w, h);
  in.help = true;
  return in;
}
viewInput paused(int w, int h) {
  auto in = testing::input(oneCard(), w, h);
  in.paused = true;
  in.refresh = 1250ms;
  return in;
}
// One card and the processes of who runs them, the card panels' table showing who.
snapshot::Snapshot whoCard() {
  snapshot::Snapshot s;
  s.GPUs = {fullCard(0)};
  s.Processes = testing::whoProcesses();
  s.DeniedPIDs = 1;
  return s;
}
viewInput who(int w, int h) {
  auto in = testing::input(whoCard(), w, h);
  in.whoCards = true;
  return in;
}
// The fleet view shows who by default.
viewInput whoFleet(int w, int h) {
  auto in = testing::input(whoCard(), w, h);
  in.view = ViewMode::Fleet;
  return in;
}
// A filter kept, the table's focus on a row, and K's question on the footer line.
viewInput whoAsking(int w, int h) {
  auto in = who(w, h);
  in.filter = "TR";  // in any letter case: a command line, a container's tag
  in.selected = Selection{7007, 0, 1};
  in.note = Note{"send SIGTERM to 7007 tritonserver (root)? y/N", Note::Kind::Ask};
  return in;
}
viewInput whoFiltering(int w, int h) {
  auto in = who(w, h);
  in.filter = "alice";
  in.filtering = true;
  return in;
}
viewInput helpReadOnly(int w, int h) {
  auto in = help(w, h);
  in.readOnly = true;
  return in;
}
viewInput noCards(int w, int h) { return testing::input({}, w, h); }
viewInput noCardsError(int w, int h) {
  snapshot::Snapshot s;
  s.Errs = {"running voltrim-probe: exit status 3: no card answered within the deadline"};
  return testing::input(s, w, h);
}

const Golden kGoldens[] = {
    {"one_card_100x40", 100, 40, typical},
    {"one_card_100x24", 100, 24, typical},
    {"one_card_80x24", 80, 24, typical},
    {"one_card_40x60", 40, 60, typical},
    {"one_card_39x60", 39, 60, typical},
    {"one_card_100x1", 100, 1, typical},
    {"one_card_100x0", 100, 0, typical},
    {"fleet_100x60", 100, 60, several},
    {"hot_strip_hidden_100x24", 100, 24, hotStrip},
    {"help_100x24", 100, 24, help},
    {"paused_100x24", 100, 24, paused},
    {"no_cards_80x24", 80, 24, noCards},
    {"no_cards_error_80x24", 80, 24, noCardsError},
    {"who_80x34", 80, 34, who},
    {"who_120x34", 120, 34, who},
    {"who_200x34", 200, 34, who},
    {"who_fleet_120x24", 120, 24, whoFleet},
    {"who_asking_100x34", 100, 34, whoAsking},
    {"who_filtering_100x34", 100, 34, whoFiltering},
    {"help_read_only_100x34", 100, 34, helpReadOnly},
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first line where the two texts differ, for a readable failure.
std::string firstDifference(const std::string& got, const std::string& want) {
  auto g = testing::lines(got), w = testing::lines(want);
  for (size_t i = 0; i < std::max(g.size(), w.size()); ++i) {
    std::string a = i < g.size() ? g[i] : "<none>", b = i < w.size() ? w[i] : "<none>";
    if (a != b) return "line " + std::to_string(i + 1) + "\n got: " + a + "\nwant: " + b;
  }
  return "same lines";
}

void expectGolden(const std::string& name, const viewInput& in) {
  const std::string screen = render(in) + "\n";
  const std::string plain = testing::stripANSI(screen);
  const std::string base = std::string(VOLTRIM_TEST_DATA) + "/" + name;
  if (base::Getenv("VOLTRIM_UPDATE_GOLDEN") == "1") {
    std::ofstream(base + ".ansi", std::ios::binary) << screen;
    std::ofstream(base + ".txt", std::ios::binary) << plain;
  }
  const std::string wantPlain = readFile(base + ".txt");
  EXPECT_TRUE(plain == wantPlain) << firstDifference(plain, wantPlain);
  const std::string want = readFile(base + ".ansi");
  EXPECT_TRUE(screen == want) << firstDifference(screen, want);
}

class GoldenScreen : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenScreen, MatchesTheFile) {
  const Golden& g = GetParam();
  expectGolden(g.name, g.make(g.width, g.height));
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenScreen, ::testing::ValuesIn(kGoldens),
                         [](const auto& p) { return std::string(p.param.name); });

class GoldenView : public ::testing::TestWithParam<testing::ViewCase> {};

TEST_P(GoldenView, MatchesTheFile) { expectGolden(GetParam().name, GetParam().Input()); }

INSTANTIATE_TEST_SUITE_P(Views, GoldenView, ::testing::ValuesIn(testing::viewCases()),
                         [](const auto& p) { return p.param.name; });

// A server's fleet: a fresh host, a stale one and a missing one, in each view.
struct FleetGolden {
  const char* name;
  int width, height;
  std::vector<std::string> keys;
  std::function<void(Model&)> after{};
};
void PrintTo(const FleetGolden& g, std::ostream* os) { *os << g.name; }

const FleetGolden kFleetGoldens[] = {
    {"remote_fleet_80x24", 80, 24, {}},
    {"remote_fleet_120x40", 120, 40, {}},
    {"remote_fleet_200x60", 200, 60, {}},
    {"remote_fleet_by_name_no_color_120x40",
     120,
     40,
     {"s", "s", "s"},
     [](Model& m) { m.shown.theme = Theme{}; }},
    {"remote_second_host_cards_100x40", 100, 40, {"tab", "tab"}},
    {"remote_first_host_in_fleet_120x40", 120, 40, {"tab", "f"}},
    {"remote_first_host_graphs_120x40",
     120,
     40,
     {"g"},
     [](Model& m) {
       const std::string host = *m.shown.remote->focus;
       testing::send(m, HistoryMsg{host, testing::simHistory(host, 3, 300), ""});
     }},
    {"remote_failing_120x30",
     120,
     30,
     {},
     [](Model& m) {
       testing::inUTC([&m] {
         testing::send(
             m, FleetMsg{{}, "answered 503: Service Unavailable", testing::kSimTimeMS + 42'000});
       });
     }},
    {"remote_help_120x40", 120, 40, {"?"}},
};

class GoldenFleet : public ::testing::TestWithParam<FleetGolden> {};

TEST_P(GoldenFleet, MatchesTheFile) {
  const FleetGolden& g = GetParam();
  Model m = testing::fleetModel(g.width, g.height, g.keys);
  if (g.after) g.after(m);
  expectGolden(g.name, m.shown);
}

INSTANTIATE_TEST_SUITE_P(Fleet, GoldenFleet, ::testing::ValuesIn(kFleetGoldens),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace voltrim::frontend
