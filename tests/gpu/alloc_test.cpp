// Counts every heap allocation of the process, so it runs as an executable of its own: a warm
// sample and a warm process scan must make none, and a warm collection only those of the
// snapshot it returns, whatever the number of processes and descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "card_fixture.h"
#include "fake_xe.h"
#include "gpu/collector.h"
#include "gpu/proc.h"
#include "gpu/sample.h"
#include "host_model.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(size_t n, size_t align = 0) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (n == 0) n = 1;
  void* p =
      align == 0 ? std::malloc(n) : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The allocations f makes, on any thread of the process, while it runs.
template <typename F>
long allocationsOf(F&& f) {
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations.load();
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocate(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocate(n, static_cast<size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace voltrim::gpu {
namespace {

using testing::CardFixture;
using testing::FakeXe;
using testing::kSecond;
using testing::kT0;
using testing::MemRegionsReply;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Every live file a sample reads, with texts too long for a string's inline storage.
void writeLiveFiles(CardFixture& f, bool reasonsFile, uint64_t tick) {
  f.energy(9'000'000'000'000'000'000u + tick * 150'000'000, 4'000'000'000'000'000 + tick);
  f.idle(100'000 + tick * 500, 200'000 + tick * 900);
  for (int n = 2; n <= 5 + 4; n++) f.hwmon("temp" + std::to_string(n) + "_input", "61000\n");
  f.dev("tile0/gt0/gtidle/idle_status", "gt-c0\n");
  for (const char* gt : {"gt0", "gt1"}) {
    f.dev(std::string("tile0/") + gt + "/freq0/act_freq", "2400\n");
    f.dev(std::string("tile0/") + gt + "/freq0/cur_freq", "2450\n");
  }
  const std::string throttle = "tile0/gt0/freq0/throttle/";
  if (reasonsFile) {
    f.dev(throttle + "reasons", "reason_pl1 reason_vr_thermalert reason_prochot\n");
  } else {
    f.dev(throttle + "status", "1\n");
    f.dev(throttle + "reason_pl2", "1\n");
    f.dev(throttle + "reason_thermal", "0\n");
  }
}

TEST(Allocations, WarmSampleMakesNone) {
  for (bool reasonsFile : {true, false}) {
    FakeXe fake;
    fake.reply = MemRegionsReply({{0, 64 * kGiB, kGiB}, {1, 32 * kGiB, 8 * kGiB}});
    CardFixture f;
    f.effects.xeIoctl = [&](int fd, unsigned long req, void* arg) { return fake(fd, req, arg); };
    f.effects.openRenderNode = [](const std::string&) { return ::dup(0); };
    writeLiveFiles(f, reasonsFile, 0);
    f.rediscover();
    snapshot::GPU g;
    sample(f.c, kT0, f.effects, g);
    writeLiveFiles(f, reasonsFile, 1);
    sample(f.c, kT0 + kSecond, f.effects, g);
    writeLiveFiles(f, reasonsFile, 2);
    card twin = f.c;
    EXPECT_EQ(allocationsOf([&] { sample(f.c, kT0 + 2 * kSecond, f.effects, g); }), 0)
        << reasonsFile;
    // The record is complete: the reused storage holds this sample's values.
    EXPECT_EQ(g.PowerMW, 150000);
    EXPECT_EQ(g.GDDRChannels.size(), 4u);
    EXPECT_EQ(g.Throttle, "limited");
    EXPECT_TRUE(g.VRAMKnown);
    EXPECT_EQ(g, sample(twin, kT0 + 2 * kSecond, f.effects)) << "a fresh record agrees";
  }
}

using namespace std::string_literals;

constexpr const char* kBDF[2] = {"0000:03:00.0", "0000:83:00.0"};

// procs processes with fds descriptors each; every third is a client of a card (unless
// clients is false), through two
// descriptors of the same client, and of the other card through a third.
void addProcesses(const std::string& proc, int first, int procs, int fds, uint64_t tick,
                  bool clients = true) {
  for (int p = first; p < first + procs; p++) {
    fixtures::ProcSpec layout{std::to_string(p), "worker-" + std::to_string(p % 100), {}};
    // Who runs it, with texts longer than a string keeps without the heap.
    layout.startTicks = 1000 + static_cast<uint64_t>(p);
    layout.cmdline = "/opt/inference/bin/worker\0--model\0/srv/models/some-model.gguf\0"s;
    layout.cgroup = "0::/system.slice/inference-worker@" + std::to_string(p) + ".service\n";
    for (int fd = 0; fd < fds; fd++) layout.fds.push_back({fd, "/usr/lib/libfoo.so", {}});
    if (clients && p % 3 == 0) {
      fixtures::ClientSpec c;
      c.id = static_cast<uint64_t>(p);
      c.pdev = kBDF[p % 2];
      c.residentVram0 = "512 MiB";
      c.cycles = {tick * 1000, tick * 10, 0, tick * 300, 0};
      c.totalCycles = {tick * 5000 + 1, tick * 5000 + 1, 1, tick * 5000 + 1, 1};
      const std::string text = fixtures::FdinfoText(c);
      layout.fds.push_back({fds, "/dev/dri/renderD128", text});
      layout.fds.push_back({fds + 1, "/dev/dri/renderD128", text});
      c.pdev = kBDF[(p + 1) % 2];
      layout.fds.push_back({fds + 2, "/dev/dri/renderD129", fixtures::FdinfoText(c)});
    }
    fixtures::AddProcess(proc, layout);
  }
}

TEST(Allocations, WarmScanMakesNone) {
  fixtures::TempDir proc;
  std::vector<card> cards(2);
  for (size_t i = 0; i < cards.size(); i++) {
    cards[i].idx = static_cast<int64_t>(i);
    cards[i].pci = kBDF[i];
  }
  const Options opt{"", proc.Path()};
  ClientMap clients;
  ScanScratch scratch;
  ScanResult out;
  for (uint64_t tick = 0; tick < 2; tick++) {
    addProcesses(proc.Path(), 100, 60, 12, tick);
    scanProcesses(opt, cards, clients, scratch, out, 0);
  }
  addProcesses(proc.Path(), 100, 60, 12, 2);
  EXPECT_EQ(allocationsOf([&] { scanProcesses(opt, cards, clients, scratch, out, 0); }), 0);
  ASSERT_EQ(out.processes.size(), 20u);
  EXPECT_GT(out.processes[0].Engine3DPct, 0);
  EXPECT_EQ(out.processes[0].Unit, "inference-worker@102.service");
  EXPECT_EQ(out.processes[0].VRAMBytes, 1024u << 20);  // both cards' clients, once each
  EXPECT_EQ(clients.size(), 40u);
}

// The allocations of a warm scan led by the cards' lists of clients, in either layout.
long warmListScanAllocations(bool withID) {
  testing::HostModel host(withID);
  for (int i = 0; i < 20; i++) host.spawn("idle");
  for (int i = 0; i < 6; i++) host.open(host.spawn("game"), i % 2);
  ClientMap clients;
  ScanScratch scratch;
  ScanResult out;
  const Options opt{host.sys, host.proc};
  int64_t now = kT0;
  for (uint64_t tick = 0; tick < 3; tick++) {
    host.tick(tick);
    host.write();
    scanProcesses(opt, host.cards, clients, scratch, out, now += kSecond);
  }
  host.tick(3);
  host.write();
  const long n =
      allocationsOf([&] { scanProcesses(opt, host.cards, clients, scratch, out, now += kSecond); });
  EXPECT_EQ(out.visited, 6);
  EXPECT_EQ(out.processes.size(), 6u);
  return n;
}

// The same when the cards' lists of clients lead the scan.
TEST(Allocations, WarmScanByTheListsMakesNone) { EXPECT_EQ(warmListScanAllocations(true), 0); }

// Lists without the id column are matched by counting each process's clients instead.
TEST(Allocations, WarmScanByListsWithoutIDsMakesNone) {
  EXPECT_EQ(warmListScanAllocations(false), 0);
}

// A warm collection allocates only for the snapshot it hands out: the same count on a host
// with four times the processes and descriptors. (The snapshot's own texts, a command line
// and a unit per process, grow with the clients it lists; the host's other processes add
// nothing.)
TEST(Allocations, WarmCollectionCostsDoNotGrowWithTheHost) {
  fixtures::TempDir root;
  for (int i = 0; i < 2; i++) {
    fixtures::CardSpec layout;
    layout.name = "card" + std::to_string(i);
    layout.chain.back().bdf = kBDF[i];
    fixtures::AddCard(root / "sys", layout);
  }
  Options opt{root / "sys", root / "proc"};
  opt.Effects = testing::noNodeEffects();
  auto c = New(opt);
  const auto warmCount = [&] {
    for (int i = 0; i < 3; i++) c->Collect(base::Context());
    return allocationsOf([&] { c->Collect(base::Context()); });
  };
  addProcesses(root / "proc", 100, 30, 8, 0);
  const long small = warmCount();
  EXPECT_GT(small, 0);  // the snapshot itself: records, lists and texts
  addProcesses(root / "proc", 1000, 90, 32, 0, false);
  EXPECT_EQ(warmCount(), small);
}

}  // namespace
}  // namespace voltrim::gpu
