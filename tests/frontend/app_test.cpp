/*
 * Drives the dashboard's model the way the running program does: New builds it from a collector
 * and a getenv function, and Init and Update return the next model with a command. The tests
 * inspect each command's kind, delay and the message its function yields instead of running it. A
 * fake collector counts its calls and keeps the context it got, so tests can check that nothing is
 * collected too early and that cancellation reaches it. The rest pins the refresh steps, the limit
 * of two collections under way, the state and peaks taken from a snapshot, the clock stamp under
 * UTC, and the screen cache.
 */
#include "frontend/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace voltrim::frontend {
namespace {

using namespace std::chrono_literals;
using term::Cmd;
using Kind = term::Cmd::Kind;

// Answers every Collect with the preset snap and err, counting the calls and keeping the last
// context so tests can check both when and with what it was asked.
class FakeCollector : public collect::Collector {
 public:
  snapshot::Snapshot snap;
  base::Error err;
  base::Context seen;
  int calls = 0;

  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override {
    calls++;
    seen = ctx;
    return {snap, err};
  }
  // New copies this into the shown kind, as the New test checks.
  std::string Kind() const override { return "probe"; }
};

// Stands in for getenv: only VOLTRIM_REFRESH_INTERVAL has a value and every other name reads
// empty; with an empty value the model keeps its 2 s default, as the Init test shows.
base::GetenvFunc refreshEnv(std::string value) {
  return [value](const std::string& name) {
    return name == "VOLTRIM_REFRESH_INTERVAL" ? value : std::string();
  };
}

Model newModel(const std::string& refresh = "") {
  return New(std::make_shared<FakeCollector>(), refreshEnv(refresh));
}

// Update takes the model by value, so it is moved in and the returned one is moved back into m;
// the tests read a Cmd that converts to false as nothing to run.
Cmd send(Model& m, const term::Msg& msg) {
  auto [next, cmd] = Update(std::move(m), msg);
  m = std::move(next);
  return cmd;
}

Cmd key(Model& m, const std::string& k) { return send(m, term::KeyMsg{k}); }

snapshot::GPU card(int64_t index, int64_t power_mw, int64_t temp_mc) {
  snapshot::GPU g;
  g.Index = index;
  g.PowerMW = power_mw;
  g.TempMaxMC = temp_mc;
  return g;
}

// A command that starts a collection (a background run) and nothing else.
bool isCollect(const Cmd& c) { return c.kind() == Kind::Run; }
// A tick is a Timer with exactly this delay whose function yields a tickMsg; the pointer form of
// any_cast gives null instead of throwing when the message is of another type.
bool isTick(const Cmd& c, std::chrono::nanoseconds d) {
  return c.kind() == Kind::Timer && c.delay() == d &&
         std::any_cast<tickMsg>(&static_cast<const term::Msg&>(c.func()())) != nullptr;
}

// What New decides: the kind shown comes from the collector, the refresh from the
// environment, and nothing is collected before Init.
TEST(New, TakesTheKindFromTheCollectorAndTheRefreshFromTheEnvironment) {
  auto coll = std::make_shared<FakeCollector>();
  Model m = New(coll, refreshEnv("3s"));
  EXPECT_EQ(m.shown.kind, "probe");
  EXPECT_EQ(m.shown.refresh, 3s);
  EXPECT_EQ(coll->calls, 0);
}

TEST(Init, CollectsAtOnceAndArmsTheTimer) {
  Model m = newModel();
  const Cmd c = Init(m);
  ASSERT_EQ(c.kind(), Kind::Batch);
  ASSERT_EQ(c.children().size(), 2u);
  EXPECT_TRUE(isCollect(c.children()[0]));
  // The collection comes first and the timer second, and with no refresh in the environment the
  // timer uses the 2 s default.
  EXPECT_TRUE(isTick(c.children()[1], 2s));
}

TEST(Update, WindowSize) {
  Model m = newModel();
  EXPECT_FALSE(send(m, term::WindowSizeMsg{132, 43}));
  EXPECT_EQ(m.shown.width, 132);
  EXPECT_EQ(m.shown.height, 43);
}

TEST(Update, QuitKeysAndKeysThatDoNothing) {
  Model m = newModel();
  EXPECT_EQ(key(m, "q").kind(), Kind::Quit);
  EXPECT_EQ(key(m, "ctrl+c").kind(), Kind::Quit);
  // Keys are matched exactly, so capitals, other letters and modified keys change neither pause,
  // help nor rate.
  for (const char* k : {"Q", "P", "R", "H", "x", "enter", " ", "alt+q"}) {
    const viewInput before = m.shown;
    EXPECT_FALSE(key(m, k)) << k;
    EXPECT_EQ(m.shown.paused, before.paused) << k;
    EXPECT_EQ(m.shown.help, before.help) << k;
    EXPECT_EQ(m.shown.refresh, before.refresh) << k;
  }
}

TEST(Update, HelpToggleAndEsc) {
  Model m = newModel();
  EXPECT_FALSE(key(m, "?"));
  EXPECT_TRUE(m.shown.help);
  EXPECT_FALSE(key(m, "esc"));  // closes, never quits
  EXPECT_FALSE(m.shown.help);
  EXPECT_FALSE(key(m, "esc"));
  EXPECT_FALSE(m.shown.help);
  key(m, "?");
  key(m, "?");
  EXPECT_FALSE(m.shown.help);
}

// Presses k n times and returns the interval after each press.
std::vector<int64_t> pressMS(Model& m, const std::string& k, int n) {
  std::vector<int64_t> out;
  for (int i = 0; i < n; i++) {
    key(m, k);
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(m.shown.refresh).count());
  }
  return out;
}

TEST(Update, RefreshRateLimits) {
  Model m = newModel();
  // Each + takes 250 ms off the 2 s default until 250 ms, where further presses leave it.
  EXPECT_EQ(pressMS(m, "+", 9),
            (std::vector<int64_t>{1750, 1500, 1250, 1000, 750, 500, 250, 250, 250}));
  m = newModel();
  const auto slower = pressMS(m, "-", 34);
  // Each - adds 250 ms: 2000 + 32 × 250 = 10000 at the 32nd press, index 31, and later presses
  // stay at that ceiling.
  EXPECT_EQ(slower[31], 10000);
  EXPECT_EQ(slower[32], 10000);
  EXPECT_EQ(slower[33], 10000);
  m = newModel("1.1s");
  // A step that would go below the floor is not taken: 350 − 250 = 100 is under 250, so the rate
  // stays at 350 rather than being clamped to 250.
  EXPECT_EQ(pressMS(m, "=", 4), (std::vector<int64_t>{850, 600, 350, 350}));
  m = newModel("2562047h47m16.854775807s");  // the largest interval: slower must not wrap
  EXPECT_EQ(key(m, "-").kind(), Kind::None);
  EXPECT_EQ(m.shown.refresh.count(), INT64_MAX);
  m = newModel("30s");
  EXPECT_EQ(pressMS(m, "_", 1), (std::vector<int64_t>{30000}));  // above the keys' ceiling
  // Faster still works from above the ceiling: 30000 − 250 = 29750.
  EXPECT_EQ(pressMS(m, "+", 1), (std::vector<int64_t>{29750}));
}

TEST(Update, TickCollectsAndRearmsAtTheCurrentRate) {
  Model m = newModel();
  Init(m);
  // The answer to the first collection frees its slot, so the tick collects again and re-arms at
  // 1750 ms, the rate after one +.
  send(m, snapMsg{});  // the first collection came back
  key(m, "+");
  const Cmd c = send(m, tickMsg{});
  ASSERT_EQ(c.kind(), Kind::Batch);
  ASSERT_EQ(c.children().size(), 2u);
  EXPECT_TRUE(isCollect(c.children()[0]));
  EXPECT_TRUE(isTick(c.children()[1], 1750ms));
}

TEST(Update, PausedTickOnlyRearms) {
  Model m = newModel();
  EXPECT_FALSE(key(m, "p"));
  EXPECT_TRUE(m.shown.paused);
  // While paused, a tick starts no collection, only the next timer, still at the current rate.
  EXPECT_TRUE(isTick(send(m, tickMsg{}), 2s));
}

// The second of two quick presses fetches once at once and starts no second timer.
TEST(Update, TwoQuickPausePresses) {
  Model m = newModel();
  Init(m);
  send(m, snapMsg{});
  EXPECT_FALSE(key(m, "p"));
  // The first timer is still running, so leaving the pause collects straight away rather than
  // returning a Batch with another tick.
  const Cmd c = key(m, "p");
  EXPECT_FALSE(m.shown.paused);
  EXPECT_TRUE(isCollect(c));
}

// A source slower than the timer: one collection runs, one waits behind it, and further ticks
// only re-arm the timer until a snapshot comes back.
TEST(Update, CollectionsNeverPileUp) {
  Model m = newModel("250ms");
  Init(m);                     // 1 under way
  Cmd c = send(m, tickMsg{});  // 2 under way
  EXPECT_EQ(c.kind(), Kind::Batch);
  // With two collections taken, each tick returns only the re-armed timer.
  for (int i = 0; i < 5; i++) EXPECT_TRUE(isTick(send(m, tickMsg{}), 250ms));
  key(m, "p");
  EXPECT_FALSE(key(m, "p"));  // leaving the pause with both taken starts none either
  // One answer frees a slot, so the next tick is a Batch that collects again.
  send(m, snapMsg{});
  c = send(m, tickMsg{});
  ASSERT_EQ(c.kind(), Kind::Batch);
  EXPECT_TRUE(isCollect(c.children()[0]));
}

TEST(DeriveState, FirstMatchWins) {
  struct Case {
    const char* name;
    std::vector<snapshot::GPU> gpus;
    std::vector<std::string> errs;
    const char* want;
  };
  // card(0, 1, 1) has positive readings, so only the Status, Throttle or Errs set in each case
  // decide the state.
  snapshot::GPU limited_status = card(0, 1, 1);
  limited_status.Status = "LIMITED";
  snapshot::GPU throttled = card(0, 1, 1);
  throttled.Throttle = "limited";
  snapshot::GPU throttle_case = card(0, 1, 1);
  throttle_case.Throttle = "Limited";  // compared exactly
  const std::vector<Case> cases = {
      {"no cards, an error", {}, {"boom"}, "unavailable"},
      {"no cards", {}, {}, "unavailable"},
      {"a card and an error", {card(0, 1, 1)}, {"boom"}, "degraded"},
      {"status in capitals", {card(1, 1, 1), limited_status}, {}, "degraded"},
      {"throttle limited", {throttled}, {}, "degraded"},
      {"throttle in capitals", {throttle_case}, {}, "live"},
      {"healthy", {card(0, 1, 1)}, {}, "live"},
  };
  // The cases follow the order of the checks: no cards is unavailable whatever the errors, then an
  // error or a limited card is degraded, else live; a Status of LIMITED counts, while a Throttle
  // of Limited does not.
  for (const auto& c : cases) {
    snapshot::Snapshot s;
    s.GPUs = c.gpus;
    s.Errs = c.errs;
    EXPECT_EQ(deriveState(s), c.want) << c.name;
  }
}

class LocalTimeUTC : public ::testing::Test {
 protected:
  void SetUp() override {
    // had_ tells an unset TZ from an empty one, so TearDown can restore exactly what was there;
    // tzset makes the C library read the new TZ for local-time conversions.
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    had_ ? setenv("TZ", saved_.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// 2026-12-14 15:09:03 UTC
constexpr auto kAfternoon = std::chrono::sys_seconds{std::chrono::seconds{1797260943}};

TEST_F(LocalTimeUTC, StampNow) {
  EXPECT_EQ(stampNow(kAfternoon), "15:09:03");
  // Parts of a second are dropped, not rounded: 999 ms past the second still prints 15:09:03.
  EXPECT_EQ(stampNow(kAfternoon + 999ms), "15:09:03");
  EXPECT_EQ(stampNow(std::chrono::sys_seconds{std::chrono::seconds{0}}), "00:00:00");
}

TEST_F(LocalTimeUTC, SnapshotSetsStatePeaksAndTime) {
  Model m = newModel();
  snapshot::Snapshot s;
  // Card 3 has zero power and a negative temperature, so neither map gets an entry for it.
  s.GPUs = {card(0, 120000, 61000), card(3, 0, -5000)};
  s.CollectedAt = kAfternoon;
  EXPECT_FALSE(send(m, snapMsg{s}));
  EXPECT_EQ(m.shown.snap, s);
  EXPECT_EQ(m.shown.state, "live");
  EXPECT_EQ(m.shown.last, "15:09:03");
  // Values of 0 or below make no entry.
  EXPECT_EQ(m.shown.peakPwr, (std::map<int64_t, int64_t>{{0, 120000}}));
  EXPECT_EQ(m.shown.peakTmp, (std::map<int64_t, int64_t>{{0, 61000}}));

  // Peaks keep the larger value per card index: card 0's power stays 120000 over 90000 while its
  // temperature rises to 70000, and card 3 now enters both maps.
  s.GPUs = {card(0, 90000, 70000), card(3, 5000, 40000)};
  s.CollectedAt = {};  // no time: the stamp stays
  s.Errs = {"probe: timed out"};
  send(m, snapMsg{s});
  EXPECT_EQ(m.shown.state, "degraded");
  EXPECT_EQ(m.shown.last, "15:09:03");
  EXPECT_EQ(m.shown.peakPwr, (std::map<int64_t, int64_t>{{0, 120000}, {3, 5000}}));
  EXPECT_EQ(m.shown.peakTmp, (std::map<int64_t, int64_t>{{0, 70000}, {3, 40000}}));

  key(m, "r");  // peaks start again from the snapshot on screen
  EXPECT_EQ(m.shown.peakPwr, (std::map<int64_t, int64_t>{{0, 90000}, {3, 5000}}));
  EXPECT_EQ(m.shown.peakTmp, (std::map<int64_t, int64_t>{{0, 70000}, {3, 40000}}));
}

TEST(Update, ResetBeforeAnySnapshotLeavesPeaksEmpty) {
  Model m = newModel();
  // With no snapshot yet there are no cards, so reset has no values to start the peaks from.
  EXPECT_FALSE(key(m, "r"));
  EXPECT_TRUE(m.shown.peakPwr.empty());
  EXPECT_TRUE(m.shown.peakTmp.empty());
}

TEST(Screen, AMessageThatChangesNothingShownReusesTheScreen) {
  Model m = newModel();
  send(m, term::WindowSizeMsg{100, 30});
  Screen screen;
  // The buffer address of the built content is kept: the same address after messages that change
  // nothing shown means Of handed back its cached screen.
  const char* built = screen.Of(m.shown).Content.data();
  send(m, tickMsg{});  // starts a collection: nothing on screen changes
  key(m, "x");
  EXPECT_EQ(screen.Of(m.shown).Content.data(), built);
  EXPECT_TRUE(screen.Of(m.shown).Content == View(m).Content);
}

// Whatever the screen shows changes, the screen is built again and is the view of the model.
TEST(Screen, EveryChangeShownIsDrawn) {
  // start brings the model to where the change makes sense, the fleet view for focus, order and
  // history; change then alters one thing shown.
  const auto nothing = [](Model&) {};
  const auto fleet = [](Model& m) { key(m, "f"); };
  const std::vector<
      std::tuple<std::string, std::function<void(Model&)>, std::function<void(Model&)>>>
      cases = {
          {"size", nothing,
           [](Model& m) {
             send(m, term::WindowSizeMsg{90, 20});
           }},
          {"help", nothing, [](Model& m) { key(m, "?"); }},
          {"pause", nothing, [](Model& m) { key(m, "p"); }},
          {"rate", nothing, [](Model& m) { key(m, "-"); }},
          {"snapshot", nothing,
           [](Model& m) {
             snapshot::Snapshot s = m.shown.snap;
             s.GPUs[0].PowerMW = 90000;  // below the peak: only the card's line changes
             send(m, snapMsg{s});
           }},
          {"power peak", nothing, [](Model& m) { m.shown.peakPwr[0] = 150000; }},
          {"temperature peak", nothing, [](Model& m) { m.shown.peakTmp[0] = 90000; }},
          {"theme", nothing,
           [](Model& m) {
             // Flipping one bit of the red channel changes both colours, so the theme differs from
             // the one last drawn.
             m.shown.theme.Border.R ^= 0x10;
             m.shown.theme.Background.R ^= 0x10;
           }},
          {"view", nothing, [](Model& m) { key(m, "g"); }},
          {"focus", fleet, [](Model& m) { key(m, "tab"); }},
          {"order", fleet, [](Model& m) { key(m, "s"); }},
          {"scroll", nothing, [](Model& m) { key(m, "down"); }},
          {"history", fleet,
           [](Model& m) {
             m.shown.history.Cards[0].Samples.Push(
                 {.atMS = 1, .utilPct = 100, .powerMW = 0, .tempMC = 0, .vramPct = 0});
           }},
      };
  for (const auto& [name, start, change] : cases) {
    SCOPED_TRACE(name);
    Model m = newModel();
    send(m, term::WindowSizeMsg{100, 24});  // the table's last lines are below the screen
    snapshot::Snapshot s;
    s.GPUs = {card(0, 120000, 61000)};
    s.Processes = {snapshot::Process{.PID = 7, .Name = "x"}};
    send(m, snapMsg{s});
    start(m);
    Screen screen;
    // The screen is built once before the change, so the later Of must notice the change rather
    // than build for the first time.
    const std::string before = screen.Of(m.shown).Content;
    change(m);
    // Whole screens: compared as truths, so that a failure stays readable.
    EXPECT_TRUE(screen.Of(m.shown).Content == View(m).Content);
    EXPECT_TRUE(screen.Of(m.shown).Content != before);
    EXPECT_EQ(screen.Of(m.shown).Background, View(m).Background);
  }
}

TEST(CollectCmd, ErrorJoinsTheSnapshotAndTheContextIsPassed) {
  auto coll = std::make_shared<FakeCollector>();
  coll->snap.GPUs = {card(0, 1, 1)};
  coll->snap.Errs = {"first"};
  // Collect returns both a snapshot and an error; collectCmd must keep the snapshot's cards and
  // add the error's text after the snapshot's own errors.
  coll->err = base::Error::New("running voltrim-probe: exit status 3");
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  const Cmd c = collectCmd(coll, ctx);
  ASSERT_EQ(c.kind(), Kind::Run);
  // Calling the function runs the collection on this thread, so the fake's fields are set by the
  // time it returns.
  const term::Msg msg = c.func()();
  const auto* got = std::any_cast<snapMsg>(&msg);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->snap.GPUs.size(), 1u);
  EXPECT_EQ(got->snap.Errs,
            (std::vector<std::string>{"first", "running voltrim-probe: exit status 3"}));
  cancel();
  // Cancelling after the run still shows on the context the collector kept, so that context shares
  // its cancellation with ctx.
  EXPECT_TRUE(coll->seen.Done());  // the quit's cancellation reaches the collection
}

}  // namespace
}  // namespace voltrim::frontend
