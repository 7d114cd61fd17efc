/*
 * Builds a simulated server fleet, and a model that has taken it, for the dashboard's tests. Each
 * host carries the simulator's snapshot as it stood ageMS before kSimTimeMS, and simHistory
 * replays the simulator in 2 s steps. fleetModel sends two refreshes under UTC, then presses the
 * keys.
 */
#include "fleet_fixtures.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "sim/sim.h"
#include "view_fixtures.h"

namespace voltrim::frontend::testing {
namespace {

// Every host reports a 2000 ms interval and the prometheus kind, with data ageMS old.
snapshot::Host host(std::string instance, int cards, int64_t ageMS) {
  snapshot::Host h;
  h.Instance = std::move(instance);
  h.Snap = sim::simAt(kSimTimeMS - ageMS, cards);
  h.Snap.CollectorKind = "prometheus";
  h.AgeMS = ageMS;
  h.IntervalMS = 2000;
  return h;
}

}  // namespace

snapshot::Fleet simFleet(bool cMissing) {
  snapshot::Fleet f;
  f.AtMS = kSimTimeMS;
  f.Hosts = {host("gpu-a:9100", 3, 1000), host("gpu-b:9100", 2, 45000),
             host("gpu-c:9100", 1, cMissing ? 130000 : 1000)};
  f.Hosts[1].Stale = true;
  if (cMissing) {
    f.Hosts[2].Missing = true;
    f.Hosts[2].Snap = snapshot::Snapshot{};
  }
  return f;
}

snapshot::FleetHistory simHistory(const std::string& instance, int cards, int samples) {
  snapshot::FleetHistory h;
  for (int c = 0; c < cards; ++c) h.Cards.push_back({instance, c, {}});
  // Runs from the oldest sample to the newest, so the points end at kSimTimeMS; each card's points
  // go to the slot of its Index, which needs the simulator's indices to run from 0 to cards − 1.
  for (int i = samples - 1; i >= 0; --i) {
    const int64_t at = kSimTimeMS - 2000 * int64_t{i};
    const snapshot::Snapshot s = sim::simAt(at, cards);
    for (const auto& g : s.GPUs) {
      const Sample p = sampleOf(g, s);
      h.Cards[static_cast<size_t>(g.Index)].Points.push_back(
          {at, p.utilPct, p.powerMW, p.tempMC, p.vramPct});
    }
  }
  return h;
}

void inUTC(const std::function<void()>& f) {
  const char* tz = std::getenv("TZ");
  const std::string saved = tz != nullptr ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  f();
  tz != nullptr ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}

term::Cmd send(Model& m, const term::Msg& msg) {
  auto [next, cmd] = Update(std::move(m), msg);
  m = std::move(next);
  return cmd;
}

Model fleetModel(int width, int height, const std::vector<std::string>& keys) {
  Model m = NewFleet(nullptr, nullptr, "Prometheus http://prom:9090");
  send(m, term::WindowSizeMsg{width, height});
  // The first refresh still has gpu-c:9100, 2000 ms before the second, so the missing host keeps
  // the card it had when last seen.
  inUTC([&m] {
    send(m, FleetMsg{std::make_shared<snapshot::Fleet>(simFleet(false)), "", kSimTimeMS - 2000});
    send(m, FleetMsg{std::make_shared<snapshot::Fleet>(simFleet(true)), "", kSimTimeMS});
  });
  for (const auto& k : keys) send(m, term::KeyMsg{k});
  return m;
}

}  // namespace voltrim::frontend::testing
