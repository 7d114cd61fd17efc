// Cost of one native collection beside a baseline that makes only the system calls such a
// collection needs, with no parsing or bookkeeping, on two hosts: a large fabricated one
// (5,000 processes with 64 descriptors each, 32 of them GPU clients, 4 cards, on tmpfs) and a
// small real one (this machine's own /proc with two fabricated cards), where the fixed cost of
// a collection counts most. Both hosts are measured without and with the cards' lists of
// clients (the large one in either layout, the small one with the id column), which let a
// collection visit only the processes they name: a warm collection then, between the full
// scans that still run every 30 s. Times are CPU of the whole process, so the fan reader's
// thread is charged too; run with --benchmark_enable_random_interleaving=true and repetitions
// to compare under load. A last benchmark runs 10,000 collections while clients come and go,
// and reports the resident set, which must stay flat.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/tree.h"
#include "gpu/collector.h"

namespace {

using namespace voltrim;

constexpr int kCards = 4;
constexpr int kClients = 32;

const char* const kBDFs[kCards] = {"0000:03:00.0", "0000:23:00.0", "0000:43:00.0", "0000:63:00.0"};

std::string tmpfsBase() {
  struct stat st;
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "";
}

// The live files a sample reads, relative to the device and hwmon directories.
const char* const kDevFiles[] = {
    "tile0/gt0/gtidle/idle_status",       "tile0/gt0/freq0/act_freq",
    "tile0/gt0/freq0/cur_freq",           "tile0/gt1/freq0/act_freq",
    "tile0/gt1/freq0/cur_freq",           "tile0/gt0/gtidle/idle_residency_ms",
    "tile0/gt1/gtidle/idle_residency_ms", "tile0/gt0/freq0/throttle/reasons"};

std::vector<std::string> hwmonFiles() {
  std::vector<std::string> files = {"energy1_input", "energy2_input", "fan1_input"};
  for (int n = 2; n <= 5 + 16; n++) files.push_back("temp" + std::to_string(n) + "_input");
  return files;
}

// How the cards' lists of clients look: absent, or as kernels before and after 6.17 print
// them.
enum class Lists { none, tgid, id };

struct Machine {
  fixtures::TempDir root{tmpfsBase()};
  std::string sys = root / "sys", proc = root / "proc";
  std::vector<std::string> liveFiles;  // every sysfs file one collection reads
  std::vector<std::string> clientFdinfo;
  struct Listed {
    int pid, card;
    uint64_t id;
  };
  std::vector<Listed> clients;
  int cardCount = 0;

  // Fabricated cards over the given procfs, which is left as it is.
  Machine(int cards, std::string procRoot) : proc(std::move(procRoot)) {
    for (int i = 0; i < cards; i++) addCard(i);
  }

  Machine(int processes, int fds) {
    for (int i = 0; i < kCards; i++) addCard(i);
    fixtures::MakeDirs(proc);
    for (const char* name : {"self", "net", "sys"}) fixtures::MakeDirs(proc + "/" + name);
    const int step = processes / kClients;  // every step-th process is a GPU client
    for (int p = 0; p < processes; p++) {
      addProcess(1000 + p, fds, p / step, p % step == 0 && p / step < kClients);
    }
  }

  // Writes the lists in the given layout, or removes them.
  void lists(Lists layout) {
    for (int card = 0; card < cardCount; card++) {
      const std::string path = sys + "/kernel/debug/dri/" + std::to_string(card) + "/clients";
      if (layout == Lists::none) {
        ::unlink(path.c_str());
        continue;
      }
      const bool withID = layout == Lists::id;
      char line[256];
      std::snprintf(line, sizeof line, "%20s %5s %3s master a %5s %10s%s\n", "command", "tgid",
                    "dev", "uid", "magic", withID ? " name id" : "");
      std::string text = line;
      for (const Listed& c : clients) {
        if (c.card != card) continue;
        std::snprintf(line, sizeof line, "%20s %5d %3d   n    y %5d %10u", "worker", c.pid,
                      128 + card, 0, 0u);
        text += line;
        if (withID) text += " <unset> " + std::to_string(c.id);
        text += "\n";
      }
      fixtures::WriteFile(path, text);
    }
  }

  void addCard(int i) {
    cardCount++;
    fixtures::CardSpec s;
    s.name = "card" + std::to_string(i);
    s.chain = {{"0000:00:01." + std::to_string(i), "16.0 GT/s PCIe", "16", "32.0 GT/s PCIe", "16"},
               {kBDFs[i], "16.0 GT/s PCIe", "16", "32.0 GT/s PCIe", "16"}};
    s.renderNode = "";  // the machine's own /dev/dri is never touched
    s.labels = fixtures::XeSensorLabels(16);
    auto p = fixtures::AddCard(sys, s);
    for (const char* f : kDevFiles) {
      fixtures::WriteFile(p.dev + "/" + f, "1234\n");
      liveFiles.push_back(p.dev + "/" + f);
    }
    for (const std::string& f : hwmonFiles()) {
      fixtures::WriteFile(p.hwmon + "/" + f, "45000\n");
      liveFiles.push_back(p.hwmon + "/" + f);
    }
  }

  void addProcess(int pid, int fds, int clientNo, bool drm) {
    const std::string dir = proc + "/" + std::to_string(pid);
    fixtures::WriteFile(dir + "/comm", "worker\n");
    fixtures::MakeDirs(dir + "/fd");
    fixtures::MakeDirs(dir + "/fdinfo");
    static const char* const kTargets[] = {"/dev/null",
                                           "socket:[81234]",
                                           "pipe:[99120]",
                                           "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                           "anon_inode:[eventfd]",
                                           "/home/user/data.bin"};
    for (int fd = 0; fd < fds; fd++) {
      const std::string link = dir + "/fd/" + std::to_string(fd);
      const char* target = (drm && fd == fds / 2) ? "/dev/dri/renderD128" : kTargets[fd % 6];
      if (::symlink(target, link.c_str()) != 0) std::abort();
    }
    if (!drm) return;
    // Who runs it: read once per process life, so warm collections read none of these.
    fixtures::WriteFile(dir + "/stat", fixtures::StatText(std::to_string(pid), "worker",
                                                          static_cast<uint64_t>(pid) * 10));
    fixtures::WriteFile(dir + "/cmdline",
                        std::string("/opt/inference/bin/worker\0--model\0/srv/model.gguf\0", 50));
    fixtures::WriteFile(dir + "/cgroup",
                        "0::/system.slice/inference@" + std::to_string(pid) + ".service\n");
    clientFdinfo.push_back(dir + "/fdinfo/" + std::to_string(fds / 2));
    clients.push_back({pid, static_cast<int>((clientFdinfo.size() - 1) % kCards),
                       static_cast<uint64_t>(clientNo)});
    writeClient(clientFdinfo.size() - 1, clientNo, 0);
  }

  void writeClient(size_t k, uint64_t id, uint64_t tick) {
    fixtures::ClientSpec c;
    c.id = id;
    c.pdev = kBDFs[k % kCards];
    c.residentVram0 = "256 MiB";
    c.cycles = {tick * 1000, tick * 10, 0, tick * 300, 0};
    c.totalCycles = {tick * 5000 + 1, tick * 5000 + 1, tick * 5000 + 1, tick * 5000 + 1,
                     tick * 5000 + 1};
    c.capacity = {1, 1, 4, 2, 2};
    const std::string text = fixtures::FdinfoText(c);
    int fd = ::open(clientFdinfo[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::abort();
    ::close(fd);
  }
};

std::unique_ptr<Machine> big, small, host;

Machine& bigMachine() {
  if (!big) big = std::make_unique<Machine>(5000, 64);
  return *big;
}

Machine& hostMachine() {
  if (!host) host = std::make_unique<Machine>(2, "/proc");
  return *host;
}

// Reads a file the plain way: open, read to the end, close.
void slurp(int dirfd, const char* path, char* buf, size_t size) {
  int fd = ::openat(dirfd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, buf, size) > 0) {
  }
  ::close(fd);
}

// Lists a directory with large getdents64 reads, calling f on every entry name.
template <typename F>
void listAt(int fd, std::vector<char>& dents, F&& f) {
  for (;;) {
    ssize_t n = ::getdents64(fd, dents.data(), dents.size());
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<dirent64*>(dents.data() + off);
      off += d->d_reclen;
      if (d->d_name[0] != '.') f(d->d_name);
    }
  }
}

// The system calls of one collection and nothing else.
void baselineCollect(const Machine& m, std::vector<char>& dents, std::vector<char>& buf) {
  for (const std::string& f : m.liveFiles) slurp(AT_FDCWD, f.c_str(), buf.data(), buf.size());
  int procfd = ::open(m.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> pids;
  listAt(procfd, dents, [&](const char* name) {
    if (name[0] >= '0' && name[0] <= '9') pids.emplace_back(name);
  });
  char path[512], target[4096];
  for (const std::string& pid : pids) {
    std::snprintf(path, sizeof path, "%s/fd", pid.c_str());
    int fdDir = ::openat(procfd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) continue;
    bool client = false;
    listAt(fdDir, dents, [&](const char* name) {
      ssize_t n = ::readlinkat(fdDir, name, target, sizeof target);
      if (n < 9 || std::memcmp(target, "/dev/dri/", 9) != 0) return;
      std::snprintf(path, sizeof path, "%s/fdinfo/%s", pid.c_str(), name);
      slurp(procfd, path, buf.data(), buf.size());
      client = true;
    });
    ::close(fdDir);
    if (!client) continue;
    std::snprintf(path, sizeof path, "%s/comm", pid.c_str());
    slurp(procfd, path, buf.data(), buf.size());
  }
  ::close(procfd);
}

void collectOn(benchmark::State& state, Machine& m, size_t cards, size_t clients,
               Lists layout = Lists::none) {
  m.lists(layout);
  auto c = gpu::New(gpu::Options{m.sys, m.proc});
  auto [first, err] = c->Collect(base::Context());  // discovery and priming stay out of the timing
  if (first.GPUs.size() != cards || (clients > 0 && first.Processes.size() != clients)) {
    state.SkipWithError("fabricated machine not seen as built");
    return;
  }
  for (auto _ : state) {
    auto [s, e] = c->Collect(base::Context());
    benchmark::DoNotOptimize(s);
  }
}

void baselineOn(benchmark::State& state, const Machine& m) {
  std::vector<char> dents(256 * 1024), buf(4096);
  for (auto _ : state) baselineCollect(m, dents, buf);
}

double processCPUSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A collection and the baseline one right after the other in every iteration, each timed by
// the CPU of the whole process, so that load from elsewhere falls on both alike. Reports the
// median of the per-pair ratios besides the medians of the two.
void pairedOn(benchmark::State& state, Machine& m, size_t cards) {
  m.lists(Lists::none);
  auto c = gpu::New(gpu::Options{m.sys, m.proc});
  if (c->Collect(base::Context()).first.GPUs.size() != cards) {
    state.SkipWithError("fabricated machine not seen as built");
    return;
  }
  std::vector<char> dents(256 * 1024), buf(4096);
  std::vector<double> collect, baseline, ratio;
  for (auto _ : state) {
    double t0 = processCPUSeconds();
    auto [s, e] = c->Collect(base::Context());
    benchmark::DoNotOptimize(s);
    double t1 = processCPUSeconds();
    baselineCollect(m, dents, buf);
    double t2 = processCPUSeconds();
    collect.push_back(t1 - t0);
    baseline.push_back(t2 - t1);
    ratio.push_back((t1 - t0) / (t2 - t1));
  }
  state.counters["collect_us"] = median(collect) * 1e6;
  state.counters["baseline_us"] = median(baseline) * 1e6;
  state.counters["ratio"] = median(ratio);
}

void BM_Collect(benchmark::State& state) { collectOn(state, bigMachine(), kCards, kClients); }
void BM_CollectListedTgid(benchmark::State& state) {
  collectOn(state, bigMachine(), kCards, kClients, Lists::tgid);
}
void BM_CollectListedID(benchmark::State& state) {
  collectOn(state, bigMachine(), kCards, kClients, Lists::id);
}
void BM_CollectHostListed(benchmark::State& state) {
  collectOn(state, hostMachine(), 2, 0, Lists::id);
}
void BM_Baseline(benchmark::State& state) { baselineOn(state, bigMachine()); }
void BM_CollectHost(benchmark::State& state) { collectOn(state, hostMachine(), 2, 0); }
void BM_BaselineHost(benchmark::State& state) { baselineOn(state, hostMachine()); }
void BM_PairedHost(benchmark::State& state) { pairedOn(state, hostMachine(), 2); }
void BM_Paired(benchmark::State& state) { pairedOn(state, bigMachine(), kCards); }

long currentRSSKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Every iteration the 32 clients are replaced by new ones, so a client map that were not
// pruned would grow by 32 entries per collection.
void BM_CollectMemoryFlat(benchmark::State& state) {
  if (!small) small = std::make_unique<Machine>(128, 16);
  Machine& m = *small;
  auto c = gpu::New(gpu::Options{m.sys, m.proc});
  uint64_t tick = 0;
  long warm = 0, half = 0;
  for (auto _ : state) {
    tick++;
    state.PauseTiming();
    for (size_t k = 0; k < m.clientFdinfo.size(); k++) m.writeClient(k, tick * kClients + k, tick);
    if (tick == 1000) warm = currentRSSKiB();
    if (tick == 5000) half = currentRSSKiB();
    state.ResumeTiming();
    auto [s, e] = c->Collect(base::Context());
    benchmark::DoNotOptimize(s);
  }
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["rss_after_1000_kib"] = static_cast<double>(warm);
  state.counters["rss_after_5000_kib"] = static_cast<double>(half);
  state.counters["rss_at_end_kib"] = static_cast<double>(currentRSSKiB());
  state.counters["max_rss_kib"] = static_cast<double>(ru.ru_maxrss);
}

BENCHMARK(BM_Collect)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_CollectListedTgid)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_CollectListedID)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_CollectHost)->Unit(benchmark::kMicrosecond)->MinTime(1)->MeasureProcessCPUTime();
BENCHMARK(BM_CollectHostListed)->Unit(benchmark::kMicrosecond)->MinTime(1)->MeasureProcessCPUTime();
BENCHMARK(BM_BaselineHost)->Unit(benchmark::kMicrosecond)->MinTime(1)->MeasureProcessCPUTime();
BENCHMARK(BM_PairedHost)->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_Paired)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_CollectMemoryFlat)->Unit(benchmark::kMillisecond)->Iterations(10000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  big.reset();  // the trees go with their temporary directories
  small.reset();
  host.reset();
  return 0;
}
