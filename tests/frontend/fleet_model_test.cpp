// The dashboard on a server's fleet, driven by the messages and keys of the running one.
#include "frontend/fleet_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fleet_fixtures.h"
#include "frontend/process_table.h"
#include "frontend/render.h"
#include "screen_fixtures.h"
#include "view_fixtures.h"

namespace voltrim::frontend {
namespace {

using testing::fleetModel;
using testing::kSimTimeMS;
using testing::send;
using Kind = term::Cmd::Kind;

std::vector<std::string> instances(const Model& m) {
  std::vector<std::string> out;
  for (const auto& h : *m.shown.remote->hosts) out.push_back(h.Instance);
  return out;
}

const snapshot::Host& hostNamed(const Model& m, const std::string& instance) {
  for (const auto& h : *m.shown.remote->hosts) {
    if (h.Instance == instance) return h;
  }
  throw std::runtime_error("no host " + instance);
}

// A source that answers from the test's fleet and history, and notes what it was asked.
class FakeSource : public FleetSource {
 public:
  snapshot::Fleet fleet;
  std::string err;
  std::vector<std::string> asked;  // the instances of the histories asked for
  int points = 0;
  std::chrono::milliseconds window{0};

  std::pair<snapshot::Fleet, base::Error> Refresh(const base::Context&,
                                                  std::chrono::milliseconds w) override {
    window = w;
    return {fleet, err.empty() ? base::Error() : base::Error::New(err)};
  }
  std::pair<snapshot::FleetHistory, base::Error> History(const base::Context&,
                                                         std::chrono::milliseconds w, int n,
                                                         std::string_view instance) override {
    window = w;
    points = n;
    asked.emplace_back(instance);
    return {testing::simHistory(std::string(instance), 3, 50), base::Error()};
  }
};

TEST(FleetModel, ShowsEveryHostAndTheFleetsProcesses) {
  const Model m = fleetModel(120, 40);
  const RemoteFleet& f = *m.shown.remote;
  EXPECT_EQ(m.shown.view, ViewMode::Fleet);
  EXPECT_EQ(m.shown.sort, SortOrder::Busy);
  EXPECT_EQ(f.status, "ok at 15:09:03");
  EXPECT_FALSE(f.failing);
  // By power, the missing host last, with the card it had when it was last seen.
  ASSERT_EQ(f.hosts->size(), 3U);
  EXPECT_EQ(f.hosts->back().Instance, "gpu-c:9100");
  EXPECT_TRUE(f.hosts->back().Missing);
  EXPECT_EQ(f.hosts->back().Snap.GPUs.size(), 1U);
  EXPECT_TRUE(f.hosts->back().Snap.Processes.empty());
  // The snapshot holds the processes of the hosts, host after host, and no card.
  EXPECT_TRUE(m.shown.snap.GPUs.empty());
  size_t procs = 0;
  for (const auto& h : *f.hosts) procs += h.Snap.Processes.size();
  ASSERT_EQ(m.shown.snap.Processes.size(), procs);
  const snapshot::Host* last = processHost(f, procs - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(m.shown.snap.Processes.back(), last->Snap.Processes.back());
  EXPECT_EQ(processHost(f, procs), nullptr);
}

// A failed refresh keeps what is shown and says why and how old it is; a partial answer is a
// warning too; the next good refresh clears both.
TEST(FleetModel, TheStatusLineTellsHowRefreshesWent) {
  testing::inUTC([] {
    Model m = fleetModel(120, 40);
    const std::vector<snapshot::Host> hosts = *m.shown.remote->hosts;
    send(m, FleetMsg{{}, "answered 503: Service Unavailable", kSimTimeMS + 42'000});
    EXPECT_EQ(m.shown.remote->status,
              "data of 15:09:03, 42s old · answered 503: Service Unavailable");
    EXPECT_TRUE(m.shown.remote->failing);
    EXPECT_EQ(*m.shown.remote->hosts, hosts);
    const std::string screen = render(m.shown);
    EXPECT_NE(screen.find("data of 15:09:03, 42s old"), std::string::npos);
    EXPECT_NE(screen.find("gpu-a:9100"), std::string::npos);

    snapshot::Fleet partial = testing::simFleet(true);
    partial.Notes = {"Prometheus warns: remote store r2 timed out"};
    send(m, FleetMsg{std::make_shared<snapshot::Fleet>(partial), "", kSimTimeMS + 60'000});
    EXPECT_EQ(m.shown.remote->status,
              "partial at 15:10:03 · Prometheus warns: remote store r2 timed out");
    EXPECT_TRUE(m.shown.remote->failing);

    send(m, FleetMsg{std::make_shared<snapshot::Fleet>(testing::simFleet(true)), "",
                     kSimTimeMS + 62'000});
    EXPECT_EQ(m.shown.remote->status, "ok at 15:10:05");
    EXPECT_FALSE(m.shown.remote->failing);

    Model fresh = NewFleet(nullptr, nullptr);
    send(fresh, FleetMsg{{}, "no answer within 10 s", kSimTimeMS});
    EXPECT_EQ(fresh.shown.remote->status, "no answer within 10 s");
    EXPECT_FALSE(fresh.shown.remote->answered);
  });
}

TEST(FleetModel, TabStepsThroughTheHosts) {
  Model m = fleetModel(120, 40);
  const std::vector<std::string> order = instances(m);
  struct Step {
    const char* key;
    int host;  // -1: the whole fleet
    ViewMode view;
  };
  const Step steps[] = {
      {"tab", 0, ViewMode::Cards},       {"tab", 1, ViewMode::Cards},
      {"f", 1, ViewMode::Fleet},         {"tab", 2, ViewMode::Fleet},
      {"tab", -1, ViewMode::Fleet},      {"f", -1, ViewMode::Fleet},
      {"shift+tab", 2, ViewMode::Cards}, {"g", 2, ViewMode::Graphs},
      {"g", 2, ViewMode::Cards},         {"shift+tab", 1, ViewMode::Cards},
      {"shift+tab", 0, ViewMode::Cards}, {"shift+tab", -1, ViewMode::Fleet},
      {"g", 0, ViewMode::Graphs},        {"e", 0, ViewMode::Energy},
      {"e", 0, ViewMode::Cards},         {"shift+tab", -1, ViewMode::Fleet},
      {"e", -1, ViewMode::Energy},       {"e", -1, ViewMode::Fleet},
  };
  for (const auto& s : steps) {
    send(m, term::KeyMsg{s.key});
    const auto& focus = m.shown.remote->focus;
    SCOPED_TRACE(s.key);
    EXPECT_EQ(m.shown.view, s.view);
    // The energy view of a server's fleet says it has no account, with or without a host.
    if (s.view == ViewMode::Energy) {
      EXPECT_NE(render(m.shown).find("no energy account from this source"), std::string::npos);
    }
    if (s.host < 0) {
      EXPECT_FALSE(focus);
      EXPECT_TRUE(m.shown.snap.GPUs.empty());
      continue;
    }
    ASSERT_TRUE(focus);
    EXPECT_EQ(*focus, order[static_cast<size_t>(s.host)]);
    // The focused host's cards show as this machine's do, with their peaks.
    EXPECT_EQ(m.shown.snap, hostNamed(m, *focus).Snap);
    EXPECT_EQ(m.shown.peakPwr.size(), m.shown.snap.GPUs.size());
  }
}

// Each order puts the highest first, the missing host last, and each host's cards in it.
TEST(FleetModel, SortOrdersHostsAndCards) {
  Model m = fleetModel(120, 40);
  auto cardKey = [](const snapshot::GPU& g, HostSort o) {
    return o == HostSort::Power  ? static_cast<double>(g.PowerMW)
           : o == HostSort::Temp ? static_cast<double>(g.TempMaxMC)
                                 : g.UtilPct;
  };
  for (HostSort o : {HostSort::Temp, HostSort::Util, HostSort::Name, HostSort::Power}) {
    // The input last drawn shares the hosts: a new order must leave its own untouched.
    const viewInput drawn = m.shown;
    const std::vector<snapshot::Host> drawnHosts = *drawn.remote->hosts;
    send(m, term::KeyMsg{"s"});
    ASSERT_EQ(m.shown.remote->sort, o);
    EXPECT_EQ(*drawn.remote->hosts, drawnHosts);
    const auto& hosts = *m.shown.remote->hosts;
    EXPECT_TRUE(hosts.back().Missing);
    double prev = 1e300;
    for (size_t i = 0; i + 1 < hosts.size(); ++i) {
      double key = 0;
      for (const auto& g : hosts[i].Snap.GPUs) {
        key = o == HostSort::Temp ? std::max(key, cardKey(g, o)) : key + cardKey(g, o);
      }
      if (o == HostSort::Util) key /= static_cast<double>(hosts[i].Snap.GPUs.size());
      if (o == HostSort::Name) {
        EXPECT_TRUE(i == 0 || hosts[i - 1].Instance < hosts[i].Instance);
      } else {
        EXPECT_LE(key, prev) << hosts[i].Instance;
      }
      prev = key;
    }
    for (const auto& h : hosts) {
      const auto& g = h.Snap.GPUs;
      for (size_t i = 0; i + 1 < g.size(); ++i) {
        if (o == HostSort::Name) {
          EXPECT_LT(g[i].Index, g[i + 1].Index);
        } else {
          EXPECT_GE(cardKey(g[i], o), cardKey(g[i + 1], o)) << h.Instance;
        }
      }
    }
  }
}

// A focused host's charts come from one range query of it over the window shown, one at a
// time: a focus that moves meanwhile is fetched when the first answer is in.
TEST(FleetModel, ChartsComeFromTheFocusedHostsHistory) {
  auto src = std::make_shared<FakeSource>();
  Model m = fleetModel(120, 40);
  m.fleets = src;
  const std::vector<std::string> order = instances(m);
  const term::Cmd first = send(m, term::KeyMsg{"g"});
  ASSERT_EQ(first.kind(), Kind::Run);
  EXPECT_FALSE(send(m, term::KeyMsg{"tab"}));  // one fetch at a time
  const term::Msg answer = first.func()();
  EXPECT_EQ(src->asked, std::vector<std::string>{order[0]});
  EXPECT_EQ(src->points, historyPoints(120));
  EXPECT_EQ(src->window, std::chrono::milliseconds(2000 * (historyPoints(120) - 1)));
  // The answer is for a host no longer focused: the focused one is fetched now.
  const term::Cmd next = send(m, answer);
  ASSERT_EQ(next.kind(), Kind::Run);
  EXPECT_TRUE(m.shown.history.Cards.empty());
  EXPECT_FALSE(send(m, next.func()()));
  EXPECT_EQ(src->asked.back(), order[1]);
  ASSERT_EQ(m.shown.history.Cards.size(), m.shown.snap.GPUs.size());
  for (const auto& c : m.shown.history.Cards) EXPECT_EQ(c.Samples.Size(), 50U);

  send(m, HistoryMsg{order[1], {}, "answered 500: oops"});
  EXPECT_EQ(m.shown.remote->status, "charts: answered 500: oops");
}

// The fleet's process table takes the focus as this machine's does, but K signals nothing: a
// PID of another host names no process here, or another one.
TEST(FleetModel, TheFleetsProcessesCanBeSelectedNotSignalled) {
  Model m = fleetModel(120, 40);
  send(m, term::KeyMsg{"enter"});
  ASSERT_TRUE(m.shown.selected);
  const snapshot::Process* first = selectedProcess(m.shown);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name, "llama-server");
  send(m, term::KeyMsg{"down"});
  EXPECT_NE(selectedProcess(m.shown), first);
  send(m, term::KeyMsg{"K"});
  EXPECT_FALSE(m.confirming);
  ASSERT_TRUE(m.shown.note);
  EXPECT_EQ(m.shown.note->text, "K is off: the processes of a server's fleet run on other hosts");
  // A refresh keeps the selection on its process.
  const int64_t pid = m.shown.selected->PID;
  send(m,
       FleetMsg{std::make_shared<snapshot::Fleet>(testing::simFleet(true)), "", kSimTimeMS + 2000});
  ASSERT_TRUE(m.shown.selected);
  EXPECT_EQ(m.shown.selected->PID, pid);
}

// A refresh asks for the hosts seen within the window the charts show; a focused host that
// is no longer among them gives the whole fleet back.
TEST(FleetModel, RefreshesKeepTheWindowShown) {
  auto src = std::make_shared<FakeSource>();
  src->fleet = testing::simFleet(false);
  Model m = NewFleet(src, nullptr);
  send(m, term::WindowSizeMsg{200, 60});
  const term::Cmd init = Init(m);
  ASSERT_EQ(init.kind(), Kind::Batch);
  const term::Msg refreshed = init.children()[0].func()();
  EXPECT_EQ(src->window, std::chrono::milliseconds(2000 * (historyPoints(200) - 1)));
  send(m, refreshed);
  ASSERT_EQ(m.shown.remote->hosts->size(), 3U);

  send(m, term::KeyMsg{"shift+tab"});
  const std::string last = instances(m).back();
  ASSERT_EQ(m.shown.remote->focus, last);
  snapshot::Fleet gone = testing::simFleet(false);
  std::erase_if(gone.Hosts, [&](const snapshot::Host& h) { return h.Instance == last; });
  send(m, FleetMsg{std::make_shared<snapshot::Fleet>(gone), "", kSimTimeMS});
  EXPECT_FALSE(m.shown.remote->focus);
  EXPECT_EQ(m.shown.view, ViewMode::Fleet);
  EXPECT_TRUE(m.shown.snap.GPUs.empty());
}

}  // namespace
}  // namespace voltrim::frontend
