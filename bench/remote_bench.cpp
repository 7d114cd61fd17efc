// What a refresh from a Prometheus server costs the client: CPU (user and system, all
// threads), the queries and their answers' bytes, and the resident memory after many of them.
// bench/remote_fleet.py fills a Prometheus with a fleet and runs this against it.
//   remote_bench URL REFRESHES [HISTORY_S]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "remote/client.h"

namespace {

using namespace voltrim;

int64_t cpuUS() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000LL + r.ru_utime.tv_usec +
         r.ru_stime.tv_usec;
}

// A line of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

template <typename Call>
bool measure(const char* what, int n, Call call) {
  std::vector<int64_t> cpu, wall;
  for (int i = 0; i < n; i++) {
    const int64_t c0 = cpuUS();
    const auto w0 = std::chrono::steady_clock::now();
    if (!call()) return false;
    wall.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - w0)
            .count());
    cpu.push_back(cpuUS() - c0);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  std::printf("%s: %d calls, cpu_us median %lld max %lld, wall_us median %lld max %lld\n", what, n,
              static_cast<long long>(cpu[n / 2]), static_cast<long long>(cpu.back()),
              static_cast<long long>(wall[n / 2]), static_cast<long long>(wall.back()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL REFRESHES [HISTORY_S]\n", argv[0]);
    return 2;
  }
  cli::RemoteOptions o;
  o.URL = argv[1];
  const int n = std::stoi(argv[2]);
  std::printf("resident at start: VmRSS %ld KiB, RssAnon %ld KiB\n", statusKiB("VmRSS"),
              statusKiB("RssAnon"));
  auto opened = remote::Client::Open(o);
  if (opened.second) {
    std::fprintf(stderr, "%s\n", opened.second.Message().c_str());
    return 2;
  }
  remote::Client* client = opened.first.get();
  std::printf("resident with the client open: VmRSS %ld KiB, RssAnon %ld KiB\n", statusKiB("VmRSS"),
              statusKiB("RssAnon"));
  const auto ctx = base::Context::Background();
  size_t hosts = 0, cards = 0, procs = 0;
  const bool ok = measure("refresh", n, [&] {
    auto [fleet, ferr] = client->Refresh(ctx, std::chrono::minutes(20));
    if (ferr) std::fprintf(stderr, "%s\n", ferr.Message().c_str());
    hosts = fleet.Hosts.size(), cards = procs = 0;
    for (const auto& h : fleet.Hosts) cards += h.Snap.GPUs.size(), procs += h.Snap.Processes.size();
    return !ferr;
  });
  if (!ok) return 1;
  const remote::Cost cost = client->LastCost();
  std::printf("refresh: %zu hosts, %zu cards, %zu processes, %d queries, %llu answer bytes\n",
              hosts, cards, procs, cost.Queries, static_cast<unsigned long long>(cost.AnswerBytes));
  std::printf("resident after refreshes: VmRSS %ld KiB, VmHWM %ld KiB, RssAnon %ld KiB\n",
              statusKiB("VmRSS"), statusKiB("VmHWM"), statusKiB("RssAnon"));
  if (argc < 4) return 0;
  // The last seconds, a point a second.
  const int seconds = std::stoi(argv[3]);
  size_t series = 0, points = 0;
  if (!measure("history", 5, [&] {
        auto [h, herr] = client->History(ctx, std::chrono::seconds(seconds), seconds + 1);
        if (herr) std::fprintf(stderr, "%s\n", herr.Message().c_str());
        series = h.Cards.size(), points = 0;
        for (const auto& c : h.Cards) points += c.Points.size();
        return !herr;
      })) {
    return 1;
  }
  const remote::Cost hc = client->LastCost();
  std::printf("history: %zu cards, %zu points, %d queries, %llu answer bytes\n", series, points,
              hc.Queries, static_cast<unsigned long long>(hc.AnswerBytes));
  std::printf("resident after history: VmRSS %ld KiB, VmHWM %ld KiB, RssAnon %ld KiB\n",
              statusKiB("VmRSS"), statusKiB("VmHWM"), statusKiB("RssAnon"));
  return 0;
}
