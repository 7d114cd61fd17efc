// Leaving runtime-suspended cards asleep: which files a collection opens is watched with
// inotify, so the proof holds for the real reading code, not for a replaced one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "base/unique_fd.h"
#include "card_fixture.h"
#include "fake_xe.h"
#include "fixtures/tree.h"
#include "gpu/collector.h"
#include "gpu/sample.h"

namespace voltrim::gpu {
namespace {

using testing::kSecond;
using testing::kT0;

TEST(NoWake, RequestedBy) {
  for (const char* on : {"1", "true", "TRUE", "yes", "Yes"}) EXPECT_TRUE(NoWakeRequested(on)) << on;
  for (const char* off : {"", "0", "false", "no", "on", " 1", "yes please", "2"}) {
    EXPECT_FALSE(NoWakeRequested(off)) << off;
  }
}

// Every file or directory opened below the watched directories.
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  void tree(const std::string& root) {
    add(root);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_directory() && !e.is_symlink()) add(e.path());
    }
    opened();  // the walk's own opens
  }
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = ::read(fd_.get(), buf, sizeof buf)) > 0;) {
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        out.push_back(dirs_[ev->wd] + (ev->len > 0 ? "/" + std::string(ev->name) : ""));
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return out;
  }

 private:
  void add(const std::string& dir) {
    const int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), IN_OPEN);
    ASSERT_GE(wd, 0) << dir;
    dirs_[wd] = dir;
  }
  base::UniqueFd fd_;
  std::map<int, std::string> dirs_;
};

// Two cards; processes 10 and 12 are clients of card0 through its render and primary nodes,
// process 11 of card1.
struct SleepFixture {
  fixtures::TempDir root;
  std::string sys = root / "sys", proc = root / "proc";
  fixtures::CardPaths card0, card1;
  int64_t now = kT0;
  std::vector<std::string> nodesOpened;
  testing::FakeXe fake;

  SleepFixture() {
    fake.reply = testing::MemRegionsReply({{1, 32ull << 30, 8ull << 30}});
    card0 = addCard("card0", "0000:03:00.0", "renderD128");
    card1 = addCard("card1", "0000:83:00.0", "renderD129");
    for (const auto& p : {card0, card1}) live(p, 1'000'000'000, 0);
    clients(0);
  }
  fixtures::CardPaths addCard(const std::string& name, const std::string& bdf,
                              const std::string& render) {
    fixtures::CardSpec s;
    s.name = name;
    s.renderNode = render;
    s.chain = {{bdf, "", "", "", ""}};
    return fixtures::AddCard(sys, s);
  }
  static void live(const fixtures::CardPaths& p, uint64_t energyUJ, uint64_t idleMS) {
    fixtures::WriteFile(p.hwmon + "/energy1_input", std::to_string(energyUJ) + "\n");
    fixtures::WriteFile(p.hwmon + "/fan1_input", "1500\n");
    fixtures::WriteFile(p.hwmon + "/temp2_input", "55000\n");
    fixtures::WriteFile(p.dev + "/tile0/gt0/gtidle/idle_status", "gt-c0\n");
    fixtures::WriteFile(p.dev + "/tile0/gt0/gtidle/idle_residency_ms", std::to_string(idleMS));
    fixtures::WriteFile(p.dev + "/tile0/gt0/freq0/act_freq", "2400\n");
    fixtures::WriteFile(p.dev + "/tile0/gt0/freq0/throttle/reasons", "PL1\n");
  }
  static void status(const fixtures::CardPaths& p, const std::string& text) {
    fixtures::WriteFile(p.dev + "/power/runtime_status", text);
  }
  // rcs busy for a quarter of every interval; no VRAM, so a client is listed only with load.
  void clients(uint64_t tick) {
    fixtures::ClientSpec c;
    c.cycles[0] = tick * 250'000;
    c.totalCycles[0] = 1 + tick * 1'000'000;
    const auto on = [&](const char* pid, int id, const char* pdev, const char* node) {
      c.id = static_cast<uint64_t>(id);
      c.pdev = pdev;
      fixtures::AddProcess(proc, {pid, "app", {{3, node, fixtures::FdinfoText(c)}}});
    };
    on("10", 1, "0000:03:00.0", "/dev/dri/renderD128");
    on("11", 2, "0000:83:00.0", "/dev/dri/renderD129");
    on("12", 3, "0000:03:00.0", "/dev/dri/card0");
  }
  // The collector's options: the settable clock, and a fake driver that notes every node
  // opened.
  Options options(bool noWake) {
    Options opt{sys, proc, noWake};
    opt.Effects.nowNS = [this] { return now; };
    opt.Effects.openRenderNode = [this](const std::string& path) {
      nodesOpened.push_back(path);
      return ::dup(0);
    };
    opt.Effects.xeIoctl = [this](int fd, unsigned long req, void* arg) {
      return fake(fd, req, arg);
    };
    return opt;
  }
  snapshot::Snapshot collect(Collector& c, int64_t at) {
    now = at;
    return c.Collect(base::Context()).first;
  }
};

std::vector<int64_t> pids(const snapshot::Snapshot& s) {
  std::vector<int64_t> out;
  for (const auto& p : s.Processes) out.push_back(p.PID);
  return out;
}

TEST(NoWake, SleepingCardIsNotTouched) {
  SleepFixture f;
  auto c = New(f.options(true));
  SleepFixture::status(f.card0, "active\n");
  SleepFixture::status(f.card1, "active\n");
  f.collect(*c, kT0);  // discovery, and readings to count from
  f.clients(1);
  SleepFixture::live(f.card0, 1'100'000'000, 0);
  const snapshot::GPU awake = f.collect(*c, kT0 + kSecond).GPUs[0];
  EXPECT_EQ(awake.PowerMW, 100'000);

  SleepFixture::status(f.card0, "suspended\n");
  SleepFixture::live(f.card0, 1'400'000'000, 0);
  f.clients(2);
  OpenWatch watch;
  watch.tree(f.card0.dev);
  watch.tree(f.proc + "/10/fdinfo");
  watch.tree(f.proc + "/12/fdinfo");
  f.nodesOpened.clear();
  auto s = f.collect(*c, kT0 + 2 * kSecond);
  EXPECT_EQ(watch.opened(), std::vector<std::string>{f.card0.dev + "/power/runtime_status"});
  EXPECT_EQ(f.nodesOpened, std::vector<std::string>{"/dev/dri/renderD129"});

  ASSERT_EQ(s.GPUs.size(), 2u);
  const snapshot::GPU& g = s.GPUs[0];
  snapshot::GPU want = staticGPU(discover(Options{f.sys, f.proc}).at(0));
  want.GDDRChannels.assign(4, 0);
  want.TempCoreStale = want.TempPCIEStale = true;  // the GT is not awake
  want.PeakMW = 100'000;                           // as it was
  want.Throttle = want.Status = "clear";
  want.Energy = awake.Energy;  // nothing accounted while it sleeps
  EXPECT_EQ(g, want);
  EXPECT_EQ(s.GPUs[1].PowerMW, 0);  // card1 is sampled: its energy stood still
  EXPECT_EQ(s.GPUs[1].ClkGTMHz, 2400);
  EXPECT_EQ(pids(s), std::vector<int64_t>{11});

  // Awake again: power and engine load cover the whole time since the last awake round.
  SleepFixture::status(f.card0, "active\n");
  f.clients(4);
  s = f.collect(*c, kT0 + 4 * kSecond);
  EXPECT_EQ(s.GPUs[0].PowerMW, 100'000);  // 300 J over 3 s
  EXPECT_EQ(s.GPUs[0].PeakMW, 100'000);
  EXPECT_EQ(pids(s), (std::vector<int64_t>{10, 11, 12}));
  EXPECT_DOUBLE_EQ(s.Processes[0].Engine3DPct, 25);
}

TEST(NoWake, CardsAreSampledAsUsualOtherwise) {
  struct {
    const char* name;
    bool noWake;
    const char* status;  // nullptr: no status file
  } cases[] = {
      {"switch off", false, "suspended\n"},
      {"status unreadable", true, nullptr},
      {"card active", true, "active\n"},
      {"card resuming", true, "resuming\n"},
  };
  for (const auto& c : cases) {
    SleepFixture f;
    if (c.status != nullptr) SleepFixture::status(f.card0, c.status);
    auto col = New(f.options(c.noWake));
    f.collect(*col, kT0);
    f.clients(1);
    auto s = f.collect(*col, kT0 + kSecond);
    EXPECT_EQ(s.GPUs.at(0).ClkGTMHz, 2400) << c.name;
    EXPECT_EQ(s.GPUs.at(0).Throttle, "limited") << c.name;
    EXPECT_TRUE(s.GPUs.at(0).VRAMKnown) << c.name;
    EXPECT_EQ(pids(s), (std::vector<int64_t>{10, 11, 12})) << c.name;
  }
}

}  // namespace
}  // namespace voltrim::gpu
