// Prints what the client reads of a Prometheus server's fleet, a line per host and per card,
// or each card's history over the last seconds, for the end-to-end test to check against the
// hosts it runs. The flags are voltrim's own (--prometheus URL, --match, ...).
//   remote_fleet_dump [--history SECONDS] FLAGS...
#include <cstdio>
#include <string>
#include <vector>

#include "base/context.h"
#include "cli/remote.h"
#include "remote/client.h"

namespace {

using namespace voltrim;

int dumpFleet(remote::Client& c) {
  auto [fleet, err] = c.Refresh(base::Context::Background(), std::chrono::minutes(10));
  if (err) {
    std::printf("error %s\n", err.Message().c_str());
    return 1;
  }
  for (const auto& n : fleet.Notes) std::printf("note %s\n", n.c_str());
  for (const auto& h : fleet.Hosts) {
    std::printf("host %s cards=%zu procs=%zu age_ms=%lld interval_ms=%lld stale=%d missing=%d\n",
                h.Instance.c_str(), h.Snap.GPUs.size(), h.Snap.Processes.size(),
                static_cast<long long>(h.AgeMS), static_cast<long long>(h.IntervalMS), h.Stale,
                h.Missing);
    for (const auto& g : h.Snap.GPUs) {
      std::printf("card %s gpu=%lld pci=%s power_mw=%lld temp_max_mc=%lld vram_total=%llu\n",
                  h.Instance.c_str(), static_cast<long long>(g.Index), g.PCI.c_str(),
                  static_cast<long long>(g.PowerMW), static_cast<long long>(g.TempMaxMC),
                  static_cast<unsigned long long>(g.VRAMTotalBytes));
    }
  }
  const remote::Cost cost = c.LastCost();
  std::printf("cost queries=%d bytes=%llu\n", cost.Queries,
              static_cast<unsigned long long>(cost.AnswerBytes));
  return 0;
}

// The last seconds, a point a second.
int dumpHistory(remote::Client& c, int seconds) {
  auto [h, err] =
      c.History(base::Context::Background(), std::chrono::seconds(seconds), seconds + 1);
  if (err) {
    std::printf("error %s\n", err.Message().c_str());
    return 1;
  }
  for (const auto& card : h.Cards) {
    const auto* last = card.Points.empty() ? nullptr : &card.Points.back();
    std::printf("history %s gpu=%lld points=%zu last_power_mw=%.0f\n", card.Instance.c_str(),
                static_cast<long long>(card.Index), card.Points.size(),
                last != nullptr ? last->PowerMW : -1.0F);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int history = 0;
  if (args.size() >= 2 && args[0] == "--history") {
    history = std::stoi(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  auto [o, perr] = cli::ParseRemote(args);
  if (perr) {
    std::fprintf(stderr, "%s\n", perr.Message().c_str());
    return 2;
  }
  auto [client, err] = remote::Client::Open(o);
  if (err) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 2;
  }
  return history > 0 ? dumpHistory(*client, history) : dumpFleet(*client);
}
