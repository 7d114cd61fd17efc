#include "energy/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace voltrim::energy {
namespace {

using snapshot::Process;
using snapshot::Snapshot;

constexpr uint64_t kJ = 1'000'000;  // µJ
constexpr int64_t kS = 1'000'000'000;
constexpr int64_t kT0 = 1'750'000'000 * kS;

// A process of the known-answer card: its PID names it.
struct Busy {
  int64_t pid;
  std::array<double, kEngineClasses> busy;  // 3D, BLT, CMP, VID, ENH
};

Process process(int64_t pid) {
  Process p;
  p.PID = pid;
  p.GPUIndex = 0;
  p.StartTicks = static_cast<uint64_t>(pid) * 10;
  p.User = pid == 100 ? "alice" : "bob";
  p.Unit = pid == 100 ? "llm.service" : "session-2.scope";
  return p;
}

// One collection of card 0: its counter and who was busy since the previous one.
struct Step {
  uint64_t counterUJ = 0;
  std::vector<Busy> busy{};
  bool unmeasured = false, denied = false, asleep = false;
  int64_t seconds = 1;  // since the previous collection
};

// Feeds the steps to a ledger, one collection each (a ledger's first only primes), and returns
// the last snapshot. now is the clock, moved on by each step.
Snapshot run(Ledger& ledger, const std::vector<Step>& steps, int64_t& now) {
  Snapshot s;
  for (const Step& step : steps) {
    now += step.seconds * kS;
    s = Snapshot{};
    s.GPUs.emplace_back();
    Collection c;
    c.Cards.push_back({0, step.asleep, !step.asleep, step.counterUJ, now, step.unmeasured});
    c.Denied = step.denied;
    for (const Busy& b : step.busy) {
      c.Busy.push_back({0, static_cast<uint32_t>(s.Processes.size()), b.busy});
      s.Processes.push_back(process(b.pid));
    }
    ledger.Account(c, s);
  }
  return s;
}

Snapshot run(Ledger& ledger, const std::vector<Step>& steps) {
  int64_t now = kT0;
  return run(ledger, steps, now);
}

int64_t energyOfPID(const Snapshot& s, int64_t pid) {
  for (const Process& p : s.Processes) {
    if (p.PID == pid) return p.EnergyUJ;
  }
  return -2;  // not listed
}

const Busy kA{100, {0.5, 0, 0, 0, 0}};      // half the render engine
const Busy kB{200, {0.25, 0, 0.25, 0, 0}};  // a quarter of render and of compute: as busy as A
const Busy kAHard{100, {0.9, 0, 0, 0, 0}};
const Busy kBVideo{200, {0, 0, 0, 0.3, 0}};
constexpr uint64_t kStart = 1000 * kJ;

// A card that draws 120 J a second, 20 W of it idle: 100 J a second to give to its processes.
TEST(Ledger, KnownAnswers) {
  struct Case {
    const char* what;
    int64_t idleMW;
    std::vector<Step> steps;
    uint64_t total, idle, processes, unattributed;
    int64_t resets, a, b;  // a and b: the processes' energy_j, -2 where not listed
  };
  const Case cases[] = {
      {"two processes as busy as each other",
       20'000,
       {{kStart}, {kStart + 120 * kJ, {kA, kB}}, {kStart + 240 * kJ, {kA, kB}}},
       240 * kJ,
       40 * kJ,
       200 * kJ,
       0,
       0,
       100 * kJ,
       100 * kJ},
      {"engine classes by their share of the busy time",
       20'000,
       {{kStart}, {kStart + 120 * kJ, {kAHard, kBVideo}}},
       120 * kJ,
       20 * kJ,
       100 * kJ,
       0,
       0,
       75 * kJ,
       25 * kJ},
      {"a counter that goes back is a reset, left out",
       20'000,
       {{kStart}, {kStart + 120 * kJ, {kA, kB}}, {5 * kJ, {kA, kB}}, {125 * kJ, {kA, kB}}},
       240 * kJ,
       40 * kJ,
       200 * kJ,
       0,
       1,
       100 * kJ,
       100 * kJ},
      {"a counter that jumps beyond any card is a reset",
       20'000,
       {{kStart}, {kStart + 10'000'000 * kJ, {kA, kB}}, {kStart + 10'000'120 * kJ, {kA, kB}}},
       120 * kJ,
       20 * kJ,
       100 * kJ,
       0,
       1,
       50 * kJ,
       50 * kJ},
      {"a process that ended in the interval took unmeasured work",
       20'000,
       {{kStart}, {kStart + 120 * kJ, {kA, kB}}, {kStart + 240 * kJ, {kA}, true}},
       240 * kJ,
       40 * kJ,
       100 * kJ,
       100 * kJ,
       0,
       50 * kJ,
       -2},
      {"a denied process may have done any of the work",
       20'000,
       {{kStart}, {kStart + 120 * kJ, {kA, kB}, false, true}},
       120 * kJ,
       20 * kJ,
       0,
       100 * kJ,
       0,
       0,
       0},
      {"an asleep card's next interval covers the sleep",
       20'000,
       {{kStart}, {0, {}, false, false, true}, {kStart + 240 * kJ, {kA, kB}}},
       240 * kJ,
       40 * kJ,
       200 * kJ,
       0,
       0,
       100 * kJ,
       100 * kJ},
      {"until the idle power is learned nothing is given",
       -1,
       {{kStart}, {kStart + 120 * kJ, {kA, kB}}},
       120 * kJ,
       0,
       0,
       120 * kJ,
       0,
       0,
       0},
      {"a card below its idle power is all idle",
       20'000,
       {{kStart}, {kStart + 15 * kJ, {kA, kB}}},
       15 * kJ,
       15 * kJ,
       0,
       0,
       0,
       0,
       0},
      {"three processes, the unit left over to the first",
       20'000,
       {{kStart}, {kStart + 20 * kJ + 10, {kA, kB, {300, {0.5, 0, 0, 0, 0}}}}},
       20 * kJ + 10,
       20 * kJ,
       10,
       0,
       0,
       4,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ledger ledger(c.idleMW);
    const Snapshot s = run(ledger, c.steps);
    const snapshot::EnergySplit& e = s.GPUs[0].Energy;
    EXPECT_TRUE(e.Known);
    EXPECT_EQ(e.TotalUJ, c.total);
    EXPECT_EQ(e.IdleUJ, c.idle);
    EXPECT_EQ(e.ProcessesUJ, c.processes);
    EXPECT_EQ(e.UnattributedUJ, c.unattributed);
    EXPECT_EQ(e.Resets, c.resets);
    EXPECT_EQ(e.IdleMW, c.idleMW);
    EXPECT_EQ(energyOfPID(s, 100), c.a);
    EXPECT_EQ(energyOfPID(s, 200), c.b);
  }
}

// What the totals of a snapshot must always satisfy.
void expectConsistent(const Snapshot& s) {
  uint64_t processes = 0;
  for (const auto& g : s.GPUs) {
    const snapshot::EnergySplit& e = g.Energy;
    ASSERT_EQ(e.TotalUJ, e.IdleUJ + e.ProcessesUJ + e.UnattributedUJ) << g.Index;
    processes += e.ProcessesUJ;
    uint64_t live = 0;
    for (const Process& p : s.Processes) {
      if (p.GPUIndex == g.Index) live += static_cast<uint64_t>(p.EnergyUJ);
    }
    ASSERT_LE(live, e.ProcessesUJ) << g.Index;
  }
  for (const auto* totals : {&s.EnergyByOwner, &s.EnergyByUser}) {
    uint64_t sum = 0;
    for (const auto& t : *totals) sum += t.UJ;
    ASSERT_EQ(sum, processes);
    ASSERT_TRUE(std::is_sorted(totals->begin(), totals->end(),
                               [](const auto& a, const auto& b) { return a.UJ > b.UJ; }));
  }
}

// Two cards, processes that come and go under a few owners, uneven intervals, resets, sleeps,
// denials: after every collection the parts add up to each card's total to the microjoule, and
// each total is what its counter grew by, less the intervals left out.
TEST(Ledger, PartsAddUpInEveryCollection) {
  std::mt19937_64 rng(42);
  Ledger ledger;
  uint64_t counters[2] = {7 * kJ, 0};
  uint64_t expected[2] = {0, 0};
  bool primed[2] = {false, false};
  int64_t now = kT0;
  for (int i = 0; i < 5000; i++) {
    now += kS / 2 + static_cast<int64_t>(rng() % (3 * kS));
    Snapshot s;
    Collection c;
    for (int card = 0; card < 2; card++) {
      s.GPUs.emplace_back().Index = card;
      const bool asleep = rng() % 50 == 0;
      if (!asleep) {
        const uint64_t before = counters[card];
        if (rng() % 200 == 0) {
          counters[card] = rng() % (10 * kJ);  // a reset: the ledger counts it only if it grew
        } else {
          counters[card] += rng() % (250 * kJ);
        }
        if (primed[card] && counters[card] >= before) expected[card] += counters[card] - before;
        primed[card] = true;
      }
      c.Cards.push_back({card, asleep, true, counters[card], now, rng() % 10 == 0});
      for (int k = 0; k < static_cast<int>(rng() % 4); k++) {
        Process p;
        p.PID = 1000 + static_cast<int64_t>(rng() % 6);
        if (std::any_of(s.Processes.begin(), s.Processes.end(),
                        [&](const Process& q) { return q.PID == p.PID; })) {
          continue;
        }
        p.GPUIndex = card;
        p.StartTicks = 5;
        p.User = "user" + std::to_string(p.PID % 3);
        p.Unit = "job" + std::to_string(p.PID % 2) + ".service";
        const double busy = static_cast<double>(rng() % 1000) / 1000;
        c.Busy.push_back(
            {card, static_cast<uint32_t>(s.Processes.size()), {busy, 0, busy / 2, 0, 0}});
        s.Processes.push_back(p);
      }
    }
    c.Denied = rng() % 40 == 0;
    ledger.Account(c, s);
    expectConsistent(s);
    if (HasFatalFailure()) return;
  }
  // The totals as the counters grew, whatever happened between.
  Snapshot last;
  last.GPUs.resize(2);
  last.GPUs[1].Index = 1;
  ledger.Account(Collection{}, last);
  EXPECT_EQ(last.GPUs[0].Energy.TotalUJ, expected[0]);
  EXPECT_EQ(last.GPUs[1].Energy.TotalUJ, expected[1]);
  EXPECT_GT(last.GPUs[0].Energy.ProcessesUJ, 0u);
  EXPECT_GT(last.GPUs[0].Energy.Resets, 0);
}

// A start under full load teaches nothing: the loaded power is never taken for idle, and the
// first idle intervals give the idle power.
TEST(Ledger, IdleLearningSurvivesAStartUnderFullLoad) {
  Ledger ledger;
  int64_t now = kT0;
  std::vector<Step> steps{{kStart, {kAHard}, true}};  // the first scan measures nothing
  uint64_t counter = kStart;
  for (int i = 0; i < 100; i++) steps.push_back({counter += 200 * kJ, {kAHard}});
  Snapshot s = run(ledger, steps, now);
  EXPECT_EQ(s.GPUs[0].Energy.IdleMW, -1);
  EXPECT_EQ(s.GPUs[0].Energy.UnattributedUJ, 100 * 200 * kJ);
  EXPECT_EQ(energyOfPID(s, 100), 0);

  steps.clear();
  for (int i = 0; i < 5; i++) steps.push_back({counter += 25 * kJ, {{100, {}}}});
  steps.push_back({counter += 200 * kJ, {kAHard}});
  s = run(ledger, steps, now);
  EXPECT_EQ(s.GPUs[0].Energy.IdleMW, 25'000);
  EXPECT_EQ(energyOfPID(s, 100), 175 * kJ);
  // The idle intervals before the fifth were unattributed: never guessed.
  EXPECT_EQ(s.GPUs[0].Energy.IdleUJ, 2 * 25 * kJ);
  EXPECT_EQ(s.GPUs[0].Energy.UnattributedUJ, 100 * 200 * kJ + 4 * 25 * kJ);
}

// A job's process that ends and comes back under another PID keeps adding up under its owner
// and user; each process shows only its own life.
TEST(Ledger, OwnersKeepWhatTheirEndedProcessesGot) {
  Ledger ledger(20'000);
  Snapshot s = run(ledger, {{kStart},
                            {kStart + 120 * kJ, {kA, kB}},
                            {kStart + 240 * kJ, {kB}},  // A ended: a quiet end, measured
                            {kStart + 360 * kJ, {kB, {300, kA.busy}}}});
  EXPECT_EQ(energyOfPID(s, 100), -2);
  EXPECT_EQ(energyOfPID(s, 200), 200 * kJ);
  EXPECT_EQ(energyOfPID(s, 300), 50 * kJ);
  // 300 is bob's by process(): alice's owner and user totals hold what 100 got.
  const std::vector<snapshot::EnergyTotal> owners{{"session-2.scope", 250 * kJ},
                                                  {"llm.service", 50 * kJ}};
  EXPECT_EQ(s.EnergyByOwner, owners);
  const std::vector<snapshot::EnergyTotal> users{{"bob", 250 * kJ}, {"alice", 50 * kJ}};
  EXPECT_EQ(s.EnergyByUser, users);
}

// A host that ran more owners than a snapshot shows keeps them all, and shows the largest.
TEST(Ledger, TheLargestTotalsOnly) {
  Ledger ledger(0);
  Snapshot s;
  int64_t now = kT0;
  uint64_t counter = 0;
  for (int i = 0; i <= static_cast<int>(kMaxEnergyTotals) + 20; i++) {
    s = Snapshot{};
    s.GPUs.emplace_back();
    s.Processes.push_back(process(100 + i));
    s.Processes[0].Unit = "job-" + std::to_string(i) + ".service";
    Collection c;
    c.Cards.push_back(
        {0, false, true, counter += static_cast<uint64_t>(i + 1) * kJ, now += kS, false});
    c.Busy.push_back({0, 0, kA.busy});
    ledger.Account(c, s);
  }
  ASSERT_EQ(s.EnergyByOwner.size(), kMaxEnergyTotals);
  // Job i ran in interval i and got its i + 1 J; job 0 only primed the ledger.
  EXPECT_EQ(s.EnergyByOwner.front(), (snapshot::EnergyTotal{"job-120.service", 121 * kJ}));
  EXPECT_EQ(s.EnergyByOwner.back(), (snapshot::EnergyTotal{"job-21.service", 22 * kJ}));
}

TEST(Ledger, ACardWithoutACounterKeepsNoAccount) {
  Ledger ledger;
  Snapshot s;
  s.GPUs.emplace_back();
  s.Processes.push_back(process(100));
  Collection c;
  c.Cards.push_back({0, false, false, 0, kT0, false});
  c.Busy.push_back({0, 0, kA.busy});
  ledger.Account(c, s);
  EXPECT_FALSE(s.GPUs[0].Energy.Known);
  EXPECT_EQ(s.Processes[0].EnergyUJ, -1);
}

}  // namespace
}  // namespace voltrim::energy
