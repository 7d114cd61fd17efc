#include "sim/sim_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "sim/sim.h"

namespace voltrim::sim {
namespace {

constexpr int64_t kStart = 1'750'000'000'000;

// The snapshot without its energy account, which simAt does not keep.
snapshot::Snapshot unaccounted(snapshot::Snapshot s) {
  for (auto& g : s.GPUs) g.Energy = {};
  for (auto& p : s.Processes) p.EnergyUJ = -1;
  s.EnergyByOwner.clear();
  s.EnergyByUser.clear();
  return s;
}

TEST(SimCollector, FollowsItsClock) {
  int64_t now = kStart;
  SimCollector c(3, [&now] { return now; });
  EXPECT_EQ(c.Kind(), "native");
  for (int step = 0; step < 3; step++, now += 2000) {
    auto [snap, err] = c.Collect(base::Context::Background());
    EXPECT_FALSE(err);
    EXPECT_EQ(unaccounted(snap), simAt(now, 3, true));
    EXPECT_EQ(snap.Source, "sim");
  }
}

// Two hours of the fleet at uneven intervals, jobs coming and going on card 0: in every
// collection the parts add up to each card's energy to the microjoule, and that energy is what
// the cards drew. Card 0 learns its idle power between jobs, the parked card 1 at once, card 2
// (never idle) never; the job queue keeps adding up under its owner from job to job.
TEST(SimCollector, EnergyAddsUpOverALongRun) {
  int64_t now = kStart;
  SimCollector c(3, [&now] { return now; });
  snapshot::Snapshot s = c.Collect(base::Context::Background()).first;
  std::map<int, uint64_t> drawn;
  std::set<int64_t> jobs;
  uint64_t mostOfAJob = 0;
  for (int i = 0; i < 3000; i++) {
    const int64_t before = now;
    now += 1000 + (i * 7919) % 2500;  // 1 to 3.5 s
    for (int card = 0; card < 3; card++) drawn[card] += simEnergyUJ(before, now, card, 3, true);
    s = c.Collect(base::Context::Background()).first;
    uint64_t given = 0;
    for (const auto& g : s.GPUs) {
      const snapshot::EnergySplit& e = g.Energy;
      ASSERT_EQ(e.TotalUJ, drawn[static_cast<int>(g.Index)]) << i;
      ASSERT_EQ(e.TotalUJ, e.IdleUJ + e.ProcessesUJ + e.UnattributedUJ) << i;
      given += e.ProcessesUJ;
      uint64_t live = 0;
      for (const auto& p : s.Processes) {
        if (p.GPUIndex == g.Index) live += static_cast<uint64_t>(p.EnergyUJ);
      }
      ASSERT_LE(live, e.ProcessesUJ) << i;
    }
    uint64_t byOwner = 0;
    for (const auto& t : s.EnergyByOwner) byOwner += t.UJ;
    ASSERT_EQ(byOwner, given) << i;
    for (const auto& p : s.Processes) {
      if (p.Name != "python3") continue;
      jobs.insert(p.PID);
      mostOfAJob = std::max(mostOfAJob, static_cast<uint64_t>(p.EnergyUJ));
    }
  }
  const auto& cards = s.GPUs;
  EXPECT_GT(cards[0].Energy.IdleMW, 26'000);  // 28 W, less its ripple
  EXPECT_LT(cards[0].Energy.IdleMW, 29'000);
  EXPECT_GT(cards[0].Energy.ProcessesUJ, cards[0].Energy.UnattributedUJ);
  EXPECT_GT(cards[1].Energy.IdleMW, 18'000);
  EXPECT_EQ(cards[1].Energy.IdleUJ + cards[1].Energy.UnattributedUJ, cards[1].Energy.TotalUJ);
  EXPECT_EQ(cards[2].Energy.IdleMW, -1);
  EXPECT_EQ(cards[2].Energy.UnattributedUJ, cards[2].Energy.TotalUJ);
  EXPECT_GT(jobs.size(), 40u);
  const auto queue = std::find_if(s.EnergyByOwner.begin(), s.EnergyByOwner.end(),
                                  [](const auto& t) { return t.Name == "finetune-queue.service"; });
  ASSERT_NE(queue, s.EnergyByOwner.end());
  EXPECT_GT(mostOfAJob, 0u);
  EXPECT_GT(queue->UJ, 10 * mostOfAJob);  // every job's energy, not one job's alone
}

}  // namespace
}  // namespace voltrim::sim
