// The scan driven by the cards' lists of clients against the full scan, on a host whose
// processes open, share, pass and close GPU clients between scans.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "fixtures/privilege.h"
#include "gpu/proc.h"
#include "host_model.h"

namespace voltrim::gpu {
namespace {

using testing::HostModel;

constexpr int64_t kT0 = 1'700'000'000'000'000'000;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
constexpr int64_t kSecond = 1'000'000'000;

// Two scanners over one host, one with the lists and one told to scan everything, each
// keeping its own memory as a collector does.
struct Differential {
  HostModel host;
  ClientMap listClients, fullClients;
  ScanScratch listScratch, fullScratch;
  int64_t now = kT0;
  uint64_t step = 0;
  ScanResult listed, full;

  explicit Differential(bool withID) : host(withID) {}

  // Writes the host, scans with both and says whether they agree.
  ::testing::AssertionResult scan() {
    host.tick(++step);
    host.write();
    now += kSecond;
    {
      fixtures::WithoutPrivilege refusable;  // as the host's processes that refuse it
      listed =
          scanProcesses(Options{host.sys, host.proc}, host.cards, listClients, listScratch, now);
      Options everything{host.sys, host.proc};
      everything.FullScan = true;
      full = scanProcesses(everything, host.cards, fullClients, fullScratch, now);
    }
    if (listed.processes == full.processes && listed.denied == full.denied &&
        listed.totals == full.totals && listed.haveTotals == full.haveTotals) {
      return ::testing::AssertionSuccess();
    }
    auto pids = [](const ScanResult& r) {
      std::string s;
      for (const auto& p : r.processes) s += " " + std::to_string(p.PID);
      return s + " denied " + std::to_string(r.denied);
    };
    return ::testing::AssertionFailure()
           << "step " << step << ": lists:" << pids(listed) << ", full scan:" << pids(full);
  }
  // Scans until the list-driven scanner's next full scan has run.
  ::testing::AssertionResult scanPastTheFullScanDeadline() {
    for (int64_t waited = 0; waited <= kFullScanEvery; waited += kSecond) scan();
    return scan();
  }
};

// Each kind of event between two scans, in turn, under both layouts of the lists: the scan
// driven by the lists gives what the full scan gives, while visiting few processes.
TEST(ScanTargets, ScriptedEventsGiveTheFullScansResult) {
  for (bool withID : {true, false}) {
    SCOPED_TRACE(withID ? "with ids" : "tgids only");
    Differential d(withID);
    HostModel& h = d.host;
    std::vector<int64_t> idle;
    for (int i = 0; i < 12; i++) idle.push_back(h.spawn(i % 2 ? "Web Content" : "bash"));
    const int64_t denied = h.spawn("secret");
    h.procs.at(denied).listable = false;
    const int64_t game = h.spawn("game");
    const int gameFd = h.open(game, 0);
    EXPECT_TRUE(d.scan());  // the first scan is a full one
    EXPECT_EQ(d.listed.visited, d.full.visited);
    EXPECT_TRUE(d.scan());
    EXPECT_EQ(d.listed.visited, 2);  // the client's process and the one that cannot be listed
    EXPECT_EQ(d.full.visited, 14);

    const int64_t app = idle[3];
    const int appFd = h.open(app, 1);
    EXPECT_TRUE(d.scan()) << "open";
    h.dup(app, appFd);
    EXPECT_TRUE(d.scan()) << "dup";
    const int second = h.open(app, 0);  // a client on each card
    EXPECT_TRUE(d.scan()) << "second card";
    // A lower descriptor falls free and the second client is put there: it now comes first,
    // and the first one decides the process's card.
    h.close(app, 0);
    h.dup(app, second);
    EXPECT_TRUE(d.scan()) << "dup to a lower descriptor";
    const int64_t child = h.fork(game);
    EXPECT_TRUE(d.scan()) << "fork";
    h.exit(game);  // the child holds on; the list names a process that is gone
    EXPECT_TRUE(d.scan()) << "exit of the opener";
    h.use(child, gameFd);
    EXPECT_TRUE(d.scan()) << "use by the child";
    // The number of an idle process, used again by a child of a client's process: only its
    // new directory tells it apart, and it is visited.
    h.reuse(idle[5], app);
    EXPECT_TRUE(d.scan()) << "pid used again";
    h.lagNextClose = true;
    h.close(child, gameFd);
    EXPECT_TRUE(d.scan()) << "list lags a close";
    EXPECT_TRUE(d.scan()) << "list caught up";

    // A descriptor handed to a process that has made no call through it: the lists cannot
    // show it, so only the next full scan sees it.
    const int passed = h.pass(app, appFd, idle[7]);
    EXPECT_FALSE(d.scan()) << "the receiver is not seen yet";
    EXPECT_TRUE(d.scanPastTheFullScanDeadline()) << "passed descriptor";
    h.close(idle[7], passed);
    const int again = h.pass(app, appFd, idle[8]);
    h.use(idle[8], again);  // a call through it: the list names the receiver at once
    EXPECT_TRUE(d.scan()) << "passed and used";
    h.exit(app);
    EXPECT_TRUE(d.scan()) << "exit";
  }
}

// Random events from several seeds, each followed by a comparison; a passed descriptor must
// show by the next full-scan deadline. Cards fall asleep and wake now and then.
TEST(ScanTargets, RandomEventsGiveTheFullScansResult) {
  for (bool withID : {true, false}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(withID ? "with ids" : "tgids only") + ", seed " +
                   std::to_string(seed));
      std::mt19937 rng(seed);
      const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
      Differential d(withID);
      HostModel& h = d.host;
      for (int i = 0; i < 8; i++) h.spawn(i % 3 ? "worker" : "Web Content");
      int64_t passedAt = 0;  // a descriptor passed at this instant may show only later
      int targeted = 0;
      for (int step = 0; step < 100; step++) {
        std::vector<int64_t> pids;
        for (const auto& [pid, p] : h.procs) pids.push_back(pid);
        const int64_t p = pids[pick(pids.size())];
        std::vector<int> drm;
        for (const auto& [fd, id] : h.procs.at(p).fds) {
          if (id != 0) drm.push_back(fd);
        }
        switch (pick(12)) {
          case 0:
          case 1:
            h.open(p, static_cast<int>(pick(2)));
            break;
          case 2:
            if (!drm.empty()) h.dup(p, drm[pick(drm.size())]);
            break;
          case 3:
            if (!drm.empty()) h.close(p, drm[pick(drm.size())]);
            break;
          case 4:
            h.fork(p);
            break;
          case 5:
            if (pids.size() > 3) h.exit(p);
            break;
          case 6:
            if (!drm.empty()) h.use(p, drm[pick(drm.size())]);
            break;
          case 7:
            if (pids.size() > 3) h.reuse(p, p == pids[0] ? pids[1] : pids[0]);
            break;
          case 8:
            if (!drm.empty()) {
              h.pass(p, drm[pick(drm.size())], pids[pick(pids.size())]);
              passedAt = d.now + kSecond;
            }
            break;
          case 9:
            h.lagNextClose = true;
            break;
          case 10:
            h.cards[pick(2)].asleep ^= rng() % 4 == 0;
            break;
          default:
            h.spawn("sh");
            break;
        }
        const bool agree = d.scan();
        if (passedAt == 0 || d.now >= passedAt + kFullScanEvery) {
          EXPECT_TRUE(agree);
        }
        if (d.listed.visited < d.full.visited) targeted++;
      }
      EXPECT_GT(targeted, 20);  // the lists let many scans leave processes out
    }
  }
}

TEST(ScanTargets, FullScanRequestedBy) {
  for (const char* on : {"1", "true", "TRUE", "yes", "Yes"}) {
    EXPECT_TRUE(FullScanRequested(on)) << on;
  }
  for (const char* off : {"", "0", "false", "no", "on", " 1", "yes please", "2"}) {
    EXPECT_FALSE(FullScanRequested(off)) << off;
  }
}

// Lists that cannot be opened make every scan a full one, silently and for good: asked for, or
// no list (no debugfs, or no privilege). A list that turns up later changes nothing.
TEST(ScanTargets, ListsThatCannotBeOpenedMeanTheFullScan) {
  for (bool asked : {true, false}) {
    Differential d(true);
    for (int i = 0; i < 6; i++) d.host.spawn("idle");
    d.host.open(d.host.spawn("game"), 1);
    d.host.write();
    Options opt{d.host.sys, d.host.proc};
    opt.FullScan = asked;
    const std::string list = d.host.sys + "/kernel/debug/dri/1/clients";
    for (int i = 0; i < 4; i++) {
      if (!asked && i < 2) ::unlink(list.c_str());
      if (i == 2) d.host.write();  // the lists as they should be
      ScanResult r =
          scanProcesses(opt, d.host.cards, d.listClients, d.listScratch, d.now += kSecond);
      EXPECT_EQ(r.visited, 7) << (asked ? "asked for" : "no list") << ", scan " << i;
      ASSERT_EQ(r.processes.size(), 1u);
    }
  }
}

// A list that can be opened but not trusted costs its own collection a full scan; the next
// good one brings the lists back.
TEST(ScanTargets, BadListsCostOnlyTheirOwnCollection) {
  struct Case {
    const char* name;
    std::string (*spoil)(const std::string& list);
  };
  const Case cases[] = {
      {"unknown layout",
       [](const std::string&) {
         return std::string("command tgid dev master a uid magic name id flags\n");
       }},
      {"garbage", [](const std::string&) { return std::string("\x7f\x45\x4c\x46\x02\x01\n"); }},
      {"garbage row", [](const std::string& l) { return l + "this row is no row of a client\n"; }},
      {"truncated row", [](const std::string& l) { return l.substr(0, l.size() - 30); }},
      {"over 16 MiB", [](const std::string& l) { return l + std::string(16 << 20, '\n'); }},
  };
  for (const Case& c : cases) {
    for (bool withID : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withID ? ", with ids" : ", tgids only"));
      Differential d(withID);
      for (int i = 0; i < 6; i++) d.host.spawn("idle");
      d.host.open(d.host.spawn("game"), 1);
      const std::string path = d.host.sys + "/kernel/debug/dri/1/clients";
      ASSERT_TRUE(d.scan());  // the first scan is a full one
      for (int i = 0; i < 4; i++) {
        const bool bad = i % 2 == 0;
        if (bad) {
          d.host.onWrite = [&] { fixtures::WriteFile(path, c.spoil(readAll(path))); };
        }
        EXPECT_TRUE(d.scan()) << "scan " << i;
        EXPECT_EQ(d.listed.visited, bad ? 7 : 1) << "scan " << i;
        d.host.onWrite = nullptr;
      }
    }
  }
}

// A process may name itself as it likes, and the lists print the name raw: newlines that
// break its row, and pieces that look like rows of their own. The rows are still read right.
TEST(ScanTargets, NamesThatBreakRowsKeepTheListsInUse) {
  for (bool withID : {true, false}) {
    SCOPED_TRACE(withID ? "with ids" : "tgids only");
    Differential d(withID);
    for (int i = 0; i < 10; i++) d.host.spawn("idle");
    const char* const names[] = {"x\ny", "\n", "\n\n\nz", "1 1 n y 0 0\nab", "tail\n"};
    int card = 0;
    for (const char* name : names) d.host.open(d.host.spawn(name), card++ % 2);
    ASSERT_TRUE(d.scan());
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(d.scan()) << "scan " << i;
      EXPECT_EQ(d.listed.visited, 5) << "scan " << i;
      EXPECT_EQ(d.full.visited, 15) << "scan " << i;
    }
    ASSERT_FALSE(d.listed.processes.empty());
    EXPECT_EQ(d.listed.processes[0].Name, "x\ny");
  }
}

// A client passed on by a fork whose parent then exits: the list goes on naming the parent,
// and the scan still finds the client without the full scan.
TEST(ScanTargets, ListNamingAnOpenerThatIsGone) {
  for (bool withID : {true, false}) {
    SCOPED_TRACE(withID ? "with ids" : "tgids only");
    Differential d(withID);
    for (int i = 0; i < 10; i++) d.host.spawn("idle");
    const int64_t game = d.host.spawn("game");
    d.host.open(game, 0);
    ASSERT_TRUE(d.scan());
    d.host.fork(game);
    d.host.exit(game);
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(d.scan()) << "scan " << i;
      EXPECT_EQ(d.listed.visited, 1) << "scan " << i;
      EXPECT_EQ(d.full.visited, 11) << "scan " << i;
    }
  }
}

}  // namespace
}  // namespace voltrim::gpu
