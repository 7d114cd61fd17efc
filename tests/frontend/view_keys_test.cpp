// The keys of the views beyond the card panels, fed to Update, and what the model keeps for
// them: the history, the focus, NO_COLOR and TERM=dumb.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/render.h"
#include "sim/sim.h"
#include "sim/sim_collector.h"

namespace voltrim::frontend {
namespace {

constexpr int64_t kStartMS = 1797260943000;

base::GetenvFunc env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

term::Cmd send(Model& m, const term::Msg& msg) {
  auto [next, cmd] = Update(std::move(m), msg);
  m = std::move(next);
  return cmd;
}

term::Cmd key(Model& m, const std::string& k) { return send(m, term::KeyMsg{k}); }

// The simulated fleet at 80x24, after one collection at start + ms.
Model simModel(int cards, int64_t ms = 0) {
  auto coll = std::make_shared<sim::SimCollector>(cards, [ms] { return kStartMS + ms; });
  Model m = New(coll, env({}));
  send(m, term::WindowSizeMsg{80, 24});
  send(m, collectCmd(coll, m.ctx).func()());
  return m;
}

snapshot::Snapshot withCards(std::vector<int64_t> indices) {
  snapshot::Snapshot s;
  for (int64_t i : indices) {
    snapshot::GPU g;
    g.Index = i;
    s.GPUs.push_back(g);
  }
  return s;
}

TEST(ViewKeys, ViewsToggle) {
  struct Case {
    std::vector<std::string> keys;
    ViewMode want;
  } cases[] = {
      {{"f"}, ViewMode::Fleet},      {{"f", "f"}, ViewMode::Cards},
      {{"g"}, ViewMode::Graphs},     {{"g", "g"}, ViewMode::Cards},
      {{"g", "f"}, ViewMode::Fleet}, {{"f", "?", "g"}, ViewMode::Graphs},
      {{"e"}, ViewMode::Energy},     {{"e", "e"}, ViewMode::Cards},
      {{"e", "f"}, ViewMode::Fleet}, {{"g", "e"}, ViewMode::Energy},
  };
  for (const auto& c : cases) {
    Model m = simModel(4);
    for (const auto& k : c.keys) EXPECT_FALSE(key(m, k)) << k;
    EXPECT_EQ(m.shown.view, c.want) << c.keys.back();
  }
}

TEST(ViewKeys, TabCyclesTheFocusThroughTheCardsAndBack) {
  Model m = New(nullptr, env({}));
  key(m, "tab");  // no cards: nothing to focus
  EXPECT_FALSE(m.focus);
  send(m, snapMsg{withCards({0, 3, 5})});
  std::vector<std::optional<int64_t>> forward, backward;
  for (int i = 0; i < 4; ++i) {
    key(m, "tab");
    forward.push_back(m.focus);
  }
  for (int i = 0; i < 4; ++i) {
    key(m, "shift+tab");
    backward.push_back(m.focus);
  }
  using F = std::vector<std::optional<int64_t>>;
  EXPECT_EQ(forward, (F{0, 3, 5, std::nullopt}));
  EXPECT_EQ(backward, (F{5, 3, 0, std::nullopt}));
  // A focused card that leaves the snapshot shows every card until it comes back; tab
  // meanwhile starts again.
  key(m, "tab");
  key(m, "tab");
  send(m, snapMsg{withCards({0, 5})});
  EXPECT_EQ(m.focus, 3);
  EXPECT_FALSE(m.shown.focus);
  send(m, snapMsg{withCards({0, 3, 5})});
  EXPECT_EQ(m.shown.focus, 3);
  send(m, snapMsg{withCards({0, 5})});
  key(m, "tab");
  EXPECT_EQ(m.focus, 0);
  EXPECT_EQ(m.shown.focus, 0);
  // Two cards with one index (a replayed capture can hold them) are shown together: one stop.
  send(m, snapMsg{withCards({0, 3, 3, 5})});
  forward.clear();
  for (int i = 0; i < 4; ++i) {
    key(m, "tab");
    forward.push_back(m.focus);
  }
  EXPECT_EQ(forward, (F{3, 5, std::nullopt, 0}));
}

TEST(ViewKeys, SortCycles) {
  Model m = simModel(2);
  std::vector<SortOrder> seen;
  for (int i = 0; i < 7; ++i) {
    key(m, "s");
    seen.push_back(m.shown.sort);
  }
  EXPECT_EQ(seen, (std::vector<SortOrder>{SortOrder::Engine3D, SortOrder::EngineCMP,
                                          SortOrder::EngineVID, SortOrder::PID, SortOrder::Name,
                                          SortOrder::User, SortOrder::VRAM}));
}

TEST(ViewKeys, ScrollingStaysWithinTheBody) {
  Model m = simModel(4);  // four card panels and the table: far more than 24 rows
  const ScrollRange r = scrollRange(m.shown);
  ASSERT_GT(r.max, 2 * r.page);
  struct Step {
    const char* key;
    int want;
  } steps[] = {
      {"up", 0},       {"k", 0},          {"down", 1},
      {"j", 2},        {"k", 1},          {"pgdown", 1 + r.page},
      {"pgup", 1},     {"pgup", 0},       {"end", r.max},
      {"down", r.max}, {"pgdown", r.max}, {"up", r.max - 1},
      {"home", 0},
  };
  for (const auto& s : steps) {
    EXPECT_FALSE(key(m, s.key));
    EXPECT_EQ(m.shown.scroll, s.want) << s.key;
  }
  // A view or focus of its own starts at the top; the order keeps the place.
  key(m, "end");
  key(m, "s");
  EXPECT_EQ(m.shown.scroll, r.max);
  key(m, "f");
  EXPECT_EQ(m.shown.scroll, 0);
  key(m, "end");
  key(m, "tab");
  EXPECT_EQ(m.shown.scroll, 0);
  // When the body shrinks, the first key counts from where it is drawn.
  m = simModel(4);
  key(m, "end");
  send(m, term::WindowSizeMsg{80, 60});
  key(m, "up");
  EXPECT_EQ(m.shown.scroll, scrollRange(m.shown).max - 1);
}

// The contract's keys and the keys that do nothing leave what is shown as it was.
TEST(ViewKeys, OtherKeysDoNothingNew) {
  for (const char* k : {"Q", "P", "R", "H", "x", " ", "space", "F", "G", "E", "S", "J", "W", "k",
                        "left", "right", "ctrl+f", "alt+g", "insert"}) {
    Model m = simModel(4);
    const viewInput before = m.shown;
    EXPECT_FALSE(key(m, k)) << k;
    EXPECT_TRUE(m.shown == before) << k;
  }
  // Scroll keys with nothing to scroll.
  Model m = simModel(1);
  send(m, term::WindowSizeMsg{200, 100});
  const viewInput before = m.shown;
  for (const char* k : {"down", "j", "pgdown", "end"}) key(m, k);
  EXPECT_TRUE(m.shown == before);
}

TEST(ViewKeys, HistoryGrowsWithEachSnapshotAndResetsWithThePeaks) {
  Model m = New(nullptr, env({}));
  key(m, "r");
  EXPECT_TRUE(m.shown.history.Cards.empty());
  for (int64_t t = 0; t < 3; ++t) send(m, snapMsg{sim::simAt(kStartMS + 2000 * t, 2)});
  ASSERT_EQ(m.shown.history.Cards.size(), 2u);
  EXPECT_EQ(m.shown.history.Cards[1].Samples.Size(), 3u);
  key(m, "r");
  ASSERT_EQ(m.shown.history.Cards.size(), 2u);
  EXPECT_EQ(m.shown.history.Cards[1].Samples.Size(), 1u);  // the snapshot on screen
  EXPECT_EQ(m.shown.history.Cards[1].Samples.At(0).atMS, kStartMS + 4000);
}

TEST(ViewKeys, NoColorTakesEveryColourAway) {
  auto coll = std::make_shared<sim::SimCollector>(2, [] { return kStartMS; });
  for (auto [value, colour] : {std::pair{"", true}, {"1", false}, {"0", false}}) {
    Model m = New(coll, env({{"NO_COLOR", value}}));
    send(m, collectCmd(coll, m.ctx).func()());
    const term::View v = View(m);
    EXPECT_EQ(v.Content.find("8;2;") == std::string::npos, !colour) << value;
    EXPECT_EQ(v.Background.empty(), !colour) << value;
  }
}

TEST(ViewKeys, ADumbTerminalHasNoDashboard) {
  EXPECT_EQ(CheckTerminal(env({{"TERM", "dumb"}})).Message(),
            "the terminal (TERM=dumb) cannot show the dashboard; use --plain");
  for (const char* term : {"", "xterm-256color", "Dumb", "dumb-ish"}) {
    EXPECT_FALSE(CheckTerminal(env({{"TERM", term}}))) << term;
  }
}

}  // namespace
}  // namespace voltrim::frontend
