#include "gpu/proc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/privilege.h"
#include "fixtures/tree.h"

namespace voltrim::gpu {
namespace {

using fixtures::ClientSpec;
using fixtures::FdSpec;
using fixtures::ProcSpec;

constexpr const char* kCard0 = "0000:03:00.0";
constexpr const char* kCard1 = "0000:83:00.0";

// A fabricated procfs and two cards, scanned again and again like the collector does.
struct ProcFixture {
  fixtures::TempDir proc;
  std::vector<card> cards;
  ClientMap clients;
  ScanScratch scratch;

  ProcFixture() {
    for (const char* pci : {kCard0, kCard1}) {
      card c;
      c.idx = static_cast<int64_t>(cards.size());
      c.pci = pci;
      cards.push_back(c);
    }
  }
  void add(const ProcSpec& p) { fixtures::AddProcess(proc.Path(), p); }
  ScanResult scan() { return scanProcesses(Options{"", proc.Path()}, cards, clients, scratch); }
};

FdSpec dri(int fd, const ClientSpec& c) {
  return {fd, "/dev/dri/renderD128", fixtures::FdinfoText(c)};
}

ClientSpec client(uint64_t id, size_t cls, uint64_t cyc, uint64_t tot, uint64_t cap = 1,
                  const char* pdev = kCard0) {
  ClientSpec c;
  c.id = id;
  c.pdev = pdev;
  c.cycles[cls] = cyc;
  c.totalCycles[cls] = tot;
  c.capacity[cls] = cap;
  return c;
}

TEST(Proc, EngineLoadFromCycleGrowth) {
  struct {
    const char* name;
    size_t cls;
    uint64_t cap, dCycles, dTotal;
    double want;
  } cases[] = {
      {"rcs quarter", 0, 1, 250'000, 1'000'000, 25},
      {"vcs on two engines", 3, 2, 1'500'000, 1'000'000, 75},
      {"ccs beyond capacity", 2, 1, 3'000'000, 1'000'000, 0},
      {"counter stood still", 1, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ProcFixture f;
    f.add({"42", "game", {dri(5, client(7, c.cls, 1000, 5'000'000, c.cap))}});
    f.scan();
    f.add(
        {"42", "game", {dri(5, client(7, c.cls, 1000 + c.dCycles, 5'000'000 + c.dTotal, c.cap))}});
    ScanResult r = f.scan();
    std::array<double, 5> want{};
    want[c.cls] = c.want;
    std::array<double, 5> got{};
    if (!r.processes.empty()) {
      const auto& p = r.processes[0];
      got = {p.Engine3DPct, p.EngineBLTPct, p.EngineCMPPct, p.EngineVIDPct, p.EngineENHPct};
      EXPECT_EQ(p.Name, "game");
      EXPECT_EQ(p.PID, 42);
    }
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(r.totals.at(0), want) << c.name;
    EXPECT_EQ(f.clients.at({0, 7}).totalCycles[c.cls], 5'000'000 + c.dTotal)
        << c.name;  // stored regardless
  }
}

TEST(Proc, CardTotalIsClampedSumOfClients) {
  ProcFixture f;
  f.add({"10", "a", {dri(3, client(1, 0, 0, 1'000'000))}});
  f.add({"11", "b", {dri(3, client(2, 0, 0, 1'000'000))}});
  EXPECT_TRUE(f.scan().processes.empty());  // no previous readings and no VRAM yet
  f.add({"10", "a", {dri(3, client(1, 0, 700'000, 2'000'000))}});
  f.add({"11", "b", {dri(3, client(2, 0, 700'000, 2'000'000))}});
  ScanResult r = f.scan();
  ASSERT_EQ(r.processes.size(), 2u);
  EXPECT_DOUBLE_EQ(r.processes[0].Engine3DPct, 70);
  EXPECT_DOUBLE_EQ(r.processes[1].Engine3DPct, 70);
  EXPECT_DOUBLE_EQ(r.totals.at(0)[0], 100);
}

TEST(Proc, SharedClients) {
  ProcFixture f;
  ClientSpec before = client(9, 0, 0, 1'000'000);
  before.residentVram0 = "4096 KiB";
  ClientSpec after = client(9, 0, 500'000, 2'000'000);
  after.residentVram0 = "4096 KiB";
  // Two descriptors of one client in one process; the same client inherited by process 20,
  // which sorts after 100.
  f.add({"100", "parent", {dri(3, before), dri(4, before)}});
  f.add({"20", "child", {dri(3, before)}});
  f.scan();
  f.add({"100", "parent", {dri(3, after), dri(4, after)}});
  f.add({"20", "child", {dri(3, after)}});
  ScanResult r = f.scan();
  ASSERT_EQ(r.processes.size(), 2u);
  EXPECT_EQ(r.processes[0].PID, 100);
  EXPECT_EQ(r.processes[0].VRAMBytes, 4194304u);  // counted once
  EXPECT_DOUBLE_EQ(r.processes[0].Engine3DPct, 50);
  EXPECT_EQ(r.processes[1].PID, 20);
  EXPECT_EQ(r.processes[1].VRAMBytes, 4194304u);
  EXPECT_DOUBLE_EQ(r.processes[1].Engine3DPct, 0);
  EXPECT_DOUBLE_EQ(r.totals.at(0)[0], 50);
}

TEST(Proc, ClientsOnTwoCards) {
  ProcFixture f;
  ClientSpec a = client(1, 0, 0, 0, 1, kCard0), b = client(1, 0, 0, 0, 1, kCard1);
  a.residentVram0 = "1 MiB";
  b.residentVram0 = "2 MiB";
  // Descriptor 9 comes after 10 in name order, so its card decides.
  f.add({"7", "multi", {dri(9, a), dri(10, b)}});
  ScanResult r = f.scan();
  ASSERT_EQ(r.processes.size(), 1u);
  EXPECT_EQ(r.processes[0].GPUIndex, 0);
  EXPECT_EQ(r.processes[0].VRAMBytes, 3u << 20);
  EXPECT_EQ(f.clients.size(), 2u);  // same id, different cards: two clients
}

TEST(Proc, WhatIsNotCounted) {
  ProcFixture f;
  ClientSpec other = client(1, 0, 0, 0);
  other.driver = "i915";
  other.residentVram0 = "1 MiB";
  ClientSpec stranger = client(2, 0, 0, 0, 1, "0000:99:00.0");
  stranger.residentVram0 = "1 MiB";
  ClientSpec xe = client(3, 0, 0, 0);
  xe.residentVram0 = "1 MiB";
  f.add({"1", "other", {dri(3, other)}});
  f.add({"2", "stranger", {dri(3, stranger)}});
  // A socket whose fdinfo would count if it were read: only /dev/dri/ links are looked at.
  f.add({"3", "sock", {{3, "socket:[12345]", fixtures::FdinfoText(xe)}}});
  f.add({"4", "nofdinfo", {{3, "/dev/dri/renderD128", std::nullopt}}});
  // Ended after procfs was listed, and another user's: only the refusal is a denial.
  f.add({"5", "gone", {}, fixtures::FdDir::missing});
  f.add({"50", "foreign", {}, fixtures::FdDir::refused});
  f.add({"6", "idle", {dri(3, client(4, 0, 0, 100))}});
  fixtures::MakeDirs(f.proc / "self");
  fixtures::MakeDirs(f.proc / "net");
  fixtures::WithoutPrivilege refusable;
  ScanResult r = f.scan();
  EXPECT_TRUE(r.processes.empty());
  EXPECT_EQ(r.denied, 1);
  EXPECT_TRUE(r.haveTotals);
  EXPECT_EQ(f.clients.size(), 1u);  // the idle client is remembered
  EXPECT_TRUE(f.clients.contains({0, 4}));
}

// Client ids are a 64-bit counter any user can drive up: ids past 32 bits, and the same id on
// two cards, are clients of their own, each counted on its own card.
TEST(Proc, ClientIDsOfAnySize) {
  constexpr uint64_t kPast32 = (uint64_t{1} << 32) + 1, kTop = uint64_t{1} << 63;
  struct Client {
    const char* pid;
    uint64_t id;
    const char* pdev;
    uint64_t busy;  // rcs cycles in the second scan, of 1,000,000
  };
  struct Case {
    const char* name;
    size_t cards;
    std::vector<Client> clients;
    std::vector<double> totals;  // rcs load by card
  };
  const Case cases[] = {
      {"one card", 1, {{"10", kPast32, kCard0, 100'000}, {"11", kTop, kCard0, 200'000}}, {30}},
      {"two cards",
       2,
       {{"10", kPast32, kCard0, 100'000},
        {"11", kPast32, kCard1, 200'000},
        {"12", 1, kCard1, 300'000},  // its key would be the first one's, packed in 64 bits
        {"13", kTop, kCard1, 50'000}},
       {10, 55}},
  };
  for (const Case& c : cases) {
    ProcFixture f;
    f.cards.resize(c.cards);
    ScanResult r;
    for (uint64_t tick : {0, 1}) {
      for (const Client& k : c.clients) {
        ClientSpec listed = client(k.id, 0, tick * k.busy, 1 + tick * 1'000'000, 1, k.pdev);
        listed.residentVram0 = "1 MiB";
        f.add({k.pid, "app", {dri(3, listed)}});
      }
      r = f.scan();
    }
    ASSERT_EQ(r.processes.size(), c.clients.size()) << c.name;
    for (size_t i = 0; i < c.clients.size(); i++) {
      const auto& p = r.processes[i];
      EXPECT_EQ(p.GPUIndex, c.clients[i].pdev == kCard0 ? 0 : 1) << c.name << " " << p.PID;
      EXPECT_DOUBLE_EQ(p.Engine3DPct, c.clients[i].busy / 10'000.0) << c.name << " " << p.PID;
      EXPECT_EQ(p.VRAMBytes, 1u << 20) << c.name << " " << p.PID;
    }
    ASSERT_EQ(r.totals.size(), c.cards) << c.name;
    for (size_t k = 0; k < c.cards; k++) EXPECT_DOUBLE_EQ(r.totals[k][0], c.totals[k]) << c.name;
    EXPECT_EQ(f.clients.size(), c.clients.size()) << c.name;
  }
}

TEST(Proc, ClientsThatGoAwayAreForgotten) {
  ProcFixture f;
  f.add({"6", "app", {dri(3, client(4, 0, 0, 1000))}});
  f.scan();
  EXPECT_EQ(f.clients.size(), 1u);
  fixtures::RemoveAll(f.proc / "6");
  f.scan();
  EXPECT_TRUE(f.clients.empty());
  // Back again: it starts without a previous reading.
  f.add({"6", "app", {dri(3, client(4, 0, 500, 2000))}});
  EXPECT_TRUE(f.scan().processes.empty());
}

TEST(Proc, ProcessOrderIsByteWise) {
  ProcFixture f;
  ClientSpec c = client(1, 0, 0, 0);
  c.residentVram0 = "1 KiB";
  for (const char* pid : {"2", "100", "31"}) {
    c.id++;
    f.add({pid, std::string("p") + pid + " \t", {dri(3, c)}});
  }
  ScanResult r = f.scan();
  ASSERT_EQ(r.processes.size(), 3u);
  EXPECT_EQ(r.processes[0].PID, 100);
  EXPECT_EQ(r.processes[1].PID, 2);
  EXPECT_EQ(r.processes[2].PID, 31);
  EXPECT_EQ(r.processes[0].Name, "p100");  // comm with its trailing white space removed
}

TEST(Proc, UnlistableProcfs) {
  ProcFixture f;
  ClientMap clients;
  ScanScratch scratch;
  ScanResult r = scanProcesses(Options{"", f.proc / "missing"}, f.cards, clients, scratch);
  EXPECT_FALSE(r.haveTotals);
  EXPECT_TRUE(r.processes.empty());
  EXPECT_EQ(r.denied, 0);
}

TEST(Proc, MissingCommShowsQuestionMark) {
  ProcFixture f;
  ClientSpec c = client(1, 0, 0, 0);
  c.residentVram0 = "1 KiB";
  f.add({"8", "x", {dri(3, c)}});
  ::unlink((f.proc / "8/comm").c_str());
  EXPECT_EQ(f.scan().processes.at(0).Name, "?");
}

}  // namespace
}  // namespace voltrim::gpu
