#include "gpu/collector.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "card_fixture.h"
#include "fake_xe.h"
#include "fixtures/privilege.h"
#include "fixtures/tree.h"

namespace voltrim::gpu {
namespace {

using fixtures::CardSpec;
using fixtures::ClientSpec;
using testing::kSecond;
using testing::kT0;

// Cards and processes on fabricated trees, a settable clock and a fake driver whose
// render nodes are regular files in the temporary directory.
struct CollectorFixture {
  fixtures::TempDir root;
  std::string sys = root / "sys", proc = root / "proc";
  std::atomic<int64_t> now{kT0};
  // The wall clock a collection is stamped with, apart from the sample instant.
  std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1'750'000'000'123)};
  testing::FakeXe fake;

  CollectorFixture() {
    fixtures::MakeDirs(sys);
    fixtures::MakeDirs(proc);
    fixtures::WriteFile(root / "renderD128", "");
    fake.reply = testing::MemRegionsReply({{1, 32ull << 30, 8ull << 30}});
  }
  fixtures::CardPaths addCard(const std::string& name, const std::string& bdf) {
    CardSpec s;
    s.name = name;
    s.chain = {{bdf, "", "", "", ""}};
    return fixtures::AddCard(sys, s);
  }
  // The collector's options over the fabricated trees, with the settable clock and the fake
  // driver.
  Options options(const std::string& procRoot) {
    Options opt{sys, procRoot};
    opt.Effects.nowNS = [this] { return now.load(); };
    opt.Effects.wallNow = [this] { return wall; };
    opt.Effects.openRenderNode = [this](const std::string& path) {
      std::string name(path.substr(path.rfind('/') + 1));
      return ::open((root / name).c_str(), O_RDWR | O_CLOEXEC);
    };
    opt.Effects.xeIoctl = [this](int fd, unsigned long req, void* arg) {
      return fake(fd, req, arg);
    };
    return opt;
  }
  std::unique_ptr<Collector> collector() { return New(options(proc)); }
  void client(const std::string& pid, const ClientSpec& c) {
    fixtures::AddProcess(proc,
                         {pid, "render", {{4, "/dev/dri/renderD128", fixtures::FdinfoText(c)}}});
  }
};

ClientSpec rcs(uint64_t id, const char* pdev, uint64_t cyc, uint64_t tot) {
  ClientSpec c;
  c.id = id;
  c.pdev = pdev;
  c.cycles[0] = cyc;
  c.totalCycles[0] = tot;
  c.residentVram0 = "16 MiB";
  return c;
}

TEST(Collector, NoCard) {
  CollectorFixture f;
  auto c = f.collector();
  for (int i = 0; i < 2; i++) {
    auto [s, err] = c->Collect(base::Context());
    EXPECT_FALSE(err);
    EXPECT_EQ(s.CollectorKind, "native");
    EXPECT_EQ(s.Errs, std::vector<std::string>{"no Intel Arc Pro B70 found (native collector)"});
    EXPECT_TRUE(s.GPUs.empty());
    EXPECT_TRUE(s.Processes.empty());
    EXPECT_EQ(s.DeclaredN, 0);
    EXPECT_FALSE(s.NoneVisible);
    EXPECT_EQ(s.CollectedAt, f.wall);
  }
  // A card that appears later is never seen by this collector.
  f.addCard("card0", "0000:03:00.0");
  EXPECT_TRUE(c->Collect(base::Context()).first.GPUs.empty());
  EXPECT_EQ(f.collector()->Collect(base::Context()).first.GPUs.size(), 1u);
}

TEST(Collector, TwoCallsOneSecondApart) {
  CollectorFixture f;
  auto p0 = f.addCard("card0", "0000:03:00.0");
  auto p1 = f.addCard("card1", "0000:83:00.0");
  for (const auto& p : {p0, p1}) {
    fixtures::WriteFile(p.hwmon + "/energy1_input", "1000000000\n");
    fixtures::WriteFile(p.dev + "/tile0/gt0/gtidle/idle_residency_ms", "0\n");
  }
  f.client("300", rcs(5, "0000:83:00.0", 0, 1'000'000));
  auto c = f.collector();
  auto [first, err1] = c->Collect(base::Context());
  ASSERT_EQ(first.GPUs.size(), 2u);
  EXPECT_EQ(first.GPUs[0].PowerMW, 0);
  EXPECT_EQ(first.GPUs[1].Engine3DPct, 0);
  ASSERT_EQ(first.Processes.size(), 1u);  // listed for its VRAM alone

  fixtures::WriteFile(p1.hwmon + "/energy1_input", "1150000000\n");
  fixtures::WriteFile(p1.dev + "/tile0/gt0/gtidle/idle_residency_ms", "250\n");
  f.client("300", rcs(5, "0000:83:00.0", 400'000, 2'000'000));
  f.now += kSecond;
  f.wall += std::chrono::seconds(1);
  auto [s, err] = c->Collect(base::Context());
  EXPECT_FALSE(err);
  EXPECT_EQ(s.CollectedAt, f.wall);
  EXPECT_EQ(s.Source, "native");
  EXPECT_EQ(s.HeaderToken, "zentrel");
  EXPECT_EQ(s.Format, "v2");
  EXPECT_EQ(s.Version, "v2");
  EXPECT_EQ(s.Sample, 1);
  EXPECT_EQ(s.TSUnixMS, 0u);
  EXPECT_EQ(s.IntervalMS, 0);
  EXPECT_TRUE(s.Raw.empty());
  EXPECT_TRUE(s.Errs.empty());
  EXPECT_EQ(s.DeclaredN, 2);
  ASSERT_EQ(s.GPUs.size(), 2u);
  EXPECT_EQ(s.GPUs[1].Index, 1);
  EXPECT_EQ(s.GPUs[1].PowerMW, 150000);
  EXPECT_DOUBLE_EQ(s.GPUs[1].UtilPct, 75);
  EXPECT_DOUBLE_EQ(s.GPUs[1].Engine3DPct, 40);  // matched by Index
  EXPECT_DOUBLE_EQ(s.GPUs[0].Engine3DPct, 0);
  EXPECT_TRUE(s.GPUs[0].VRAMKnown);
  EXPECT_EQ(s.GPUs[0].VRAMTotalBytes, 32ull << 30);
  EXPECT_DOUBLE_EQ(s.GPUs[0].VRAMPct, 25);
  ASSERT_EQ(s.Processes.size(), 1u);
  EXPECT_EQ(s.Processes[0].GPUIndex, 1);
  EXPECT_FALSE(s.NoneVisible);
  EXPECT_EQ(s.DeniedPIDs, 0);
}

TEST(Collector, CancelledBeforeTheFirstCard) {
  CollectorFixture f;
  f.addCard("card0", "0000:03:00.0");
  f.client("300", rcs(5, "0000:03:00.0", 0, 1'000'000));
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  cancel();
  auto [s, err] = f.collector()->Collect(ctx);
  EXPECT_FALSE(err);
  EXPECT_TRUE(s.GPUs.empty());
  EXPECT_EQ(s.DeclaredN, 0);
  EXPECT_EQ(s.Errs, std::vector<std::string>{"native collect cancelled"});
  EXPECT_EQ(s.Processes.size(), 1u);  // the scan still runs
}

TEST(Collector, VramTotalZeroIsUnknownAndProcfsMissingGivesNoneVisible) {
  CollectorFixture f;
  f.addCard("card0", "0000:03:00.0");
  f.fake.reply = testing::MemRegionsReply({{1, 0, 0}});
  auto [s, err] = Collector(f.options(f.root / "noproc")).Collect(base::Context());
  ASSERT_EQ(s.GPUs.size(), 1u);
  EXPECT_FALSE(s.GPUs[0].VRAMKnown);
  EXPECT_TRUE(s.NoneVisible);
  EXPECT_EQ(s.DeniedPIDs, 0);
}

// Run under the thread sanitizer: concurrent calls on one collector and on two.
TEST(Collector, ConcurrentCollects) {
  CollectorFixture f;
  auto p = f.addCard("card0", "0000:03:00.0");
  fixtures::WriteFile(p.hwmon + "/fan1_input", "1000\n");
  f.client("300", rcs(5, "0000:03:00.0", 0, 1'000'000));
  auto shared = f.collector();
  auto other = f.collector();
  std::atomic<int> cards{0};
  auto work = [&](Collector& c) {
    for (int i = 0; i < 20; i++) {
      f.now += kSecond / 10;
      auto [s, err] = c.Collect(base::Context());
      cards += static_cast<int>(s.GPUs.size());
    }
  };
  std::thread a(work, std::ref(*shared)), b(work, std::ref(*shared)), c(work, std::ref(*other));
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(cards.load(), 60);
}

// The energy of a card split between its clients as their engine cycles say, on fabricated
// trees: 120 J a second with 20 W idle leaves 100 J a second for the busy processes. What the
// scan cannot measure (a client that ended, one first seen with cycles already spent) goes to
// unattributed, and what it can (a new client that has not run yet) does not spoil a split; a
// process that refuses its descriptors may be the one that used the card.
TEST(Collector, SplitsTheCardsEnergyByEngineTime) {
  CollectorFixture f;
  const auto card = f.addCard("card0", "0000:03:00.0");
  Options opt = f.options(f.proc);
  opt.IdleMW = 20'000;
  auto c = New(opt);
  uint64_t counter = 1'000'000'000;
  uint64_t tot = 1'000'000;
  auto step = [&](std::initializer_list<std::pair<const char*, uint64_t>> busy) {
    fixtures::WriteFile(card.hwmon + "/energy1_input", std::to_string(counter) + "\n");
    for (const auto& [pid, cycles] : busy) {
      f.client(pid, rcs(static_cast<uint64_t>(std::stoi(pid)), "0000:03:00.0", cycles, tot));
    }
    auto s = c->Collect(base::Context()).first;
    counter += 120'000'000;
    tot += 1'000'000;
    f.now += kSecond;
    return s;
  };
  auto energyOf = [](const snapshot::Snapshot& s, int64_t pid) {
    for (const auto& p : s.Processes) {
      if (p.PID == pid) return p.EnergyUJ;
    }
    return int64_t{-2};
  };
  step({{"300", 0}, {"301", 0}});
  // 300 runs half the interval, 301 a quarter: two thirds and one third of 100 J.
  auto s = step({{"300", 500'000}, {"301", 250'000}});
  EXPECT_EQ(energyOf(s, 300), 66'666'667);
  EXPECT_EQ(energyOf(s, 301), 33'333'333);
  // 301 ends: its part of this interval is nobody's to take.
  std::filesystem::remove_all(f.proc + "/301");
  s = step({{"300", 1'000'000}});
  EXPECT_EQ(energyOf(s, 300), 66'666'667);
  EXPECT_EQ(s.GPUs[0].Energy.UnattributedUJ, 100'000'000u);
  // 302 comes with cycles it spent before anyone looked.
  s = step({{"300", 1'500'000}, {"302", 400'000}});
  EXPECT_EQ(s.GPUs[0].Energy.UnattributedUJ, 200'000'000u);
  // 303 comes without having run: the interval is measured whole.
  s = step({{"300", 2'000'000}, {"302", 400'000}, {"303", 0}});
  EXPECT_EQ(energyOf(s, 300), 166'666'667);
  EXPECT_EQ(energyOf(s, 303), 0);
  // A process that refuses its descriptors may be the one that used the card: nothing is given.
  fixtures::AddProcess(f.proc, {"304", "foreign", {}, fixtures::FdDir::refused});
  {
    fixtures::WithoutPrivilege refusable;
    s = step({{"300", 2'500'000}});
  }
  EXPECT_EQ(s.DeniedPIDs, 1);
  EXPECT_EQ(energyOf(s, 300), 166'666'667);
  const snapshot::EnergySplit& e = s.GPUs[0].Energy;
  EXPECT_EQ(e.TotalUJ, 5 * 120'000'000u);
  EXPECT_EQ(e.UnattributedUJ, 300'000'000u);
  EXPECT_EQ(e.IdleUJ, 5 * 20'000'000u);
  EXPECT_EQ(e.ProcessesUJ, 200'000'000u);
  EXPECT_EQ(e.IdleMW, 20'000);
}

}  // namespace
}  // namespace voltrim::gpu
