#include "sim/sim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace voltrim::sim {

namespace {

using snapshot::GPU;
using snapshot::Process;

constexpr double kTau = 6.283185307179586;
constexpr int64_t kCapMW = 230000;
constexpr int64_t kIdleMW = 28000;
constexpr int64_t kParkedMW = 19000;
constexpr int64_t kMeanActiveMW = 140000;  // what the energy counters of busy cards add up
constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kVRAMTotal = 32 * kGiB;
// The simulated hosts boot at midnight UTC every day, and their energy counters start from 0
// there, as a driver's do: figures a person can read, and a reset for consumers to meet.
constexpr int64_t kDayMS = 86'400'000;
constexpr int kParkedCard = 1;
constexpr int kGDDRChannels = 8;
// With jobs, this card runs a job of 105 s every 150 s and idles in between.
constexpr int kJobCard = 0;
constexpr int64_t kJobPeriodMS = 150'000;
constexpr int64_t kJobRunMS = 105'000;

// sin of where timeMS stands in a cycle of periodMS, shifted by phase. The integer modulo keeps
// the phase exact at epoch-sized times.
double wave(int64_t timeMS, int64_t periodMS, double phase) {
  int64_t r = timeMS % periodMS;
  if (r < 0) r += periodMS;
  return std::sin(kTau * static_cast<double>(r) / static_cast<double>(periodMS) + phase);
}

double phaseOf(int card) { return 2.1 * card; }
int64_t mC(double v) { return std::llround(v); }

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Which card at which instant, in which fleet.
struct At {
  int64_t t;
  int card;
  bool jobs;  // the fleet runs batch jobs (sim.h)
  At earlier(int64_t ms) const { return {t - ms, card, jobs}; }
};

bool jobCard(const At& a) { return a.jobs && a.card == kJobCard; }
// The job running at a on a card that runs jobs (numbered from the epoch), or -1 between two.
int64_t jobAt(const At& a) {
  const int64_t n = floorDiv(a.t, kJobPeriodMS);
  return a.t - n * kJobPeriodMS < kJobRunMS ? n : -1;
}
// Whether the card has work: always, but for a card that runs jobs between two of them.
bool working(const At& a) { return !jobCard(a) || jobAt(a) >= 0; }

// Render load 0..1: a slow swell with faster ripples, clipped so that it rests at idle for a
// while and pins at full load for a while.
double loadAt(const At& a) {
  if (!working(a)) return 0;
  const double p = phaseOf(a.card);
  const double swell = 0.55 + 0.6 * wave(a.t, 90'000 + 7'000 * a.card, p) +
                       0.12 * wave(a.t, 11'000, 1.7 * p) + 0.04 * wave(a.t, 7'000, 3 * p);
  return std::clamp(swell, 0.0, 1.0);
}

double mediaAt(const At& a) {
  if (!working(a)) return 0;
  return std::clamp(0.2 + 0.5 * wave(a.t, 45'000 + 3'000 * a.card, phaseOf(a.card) + 1), 0.0, 1.0);
}

// What the card would draw without its limit; the limit clips it (and that is a PL1 episode).
double demandMW(const At& a) {
  return kIdleMW + (kCapMW - kIdleMW) * 1.15 * loadAt(a) + 1500 * wave(a.t, 1'700, phaseOf(a.card));
}

int64_t powerMW(const At& a) { return std::min<int64_t>(kCapMW, std::llround(demandMW(a))); }

int64_t parkedPowerMW(const At& a) {
  return mC(kParkedMW + 600 * wave(a.t, 13'000, phaseOf(a.card)));
}

// The load as a heat sink with time constant tauS sees it: an exponential average of the past.
double lagged(const At& a, double tauS) {
  double sum = 0, weights = 0;
  for (int k = 0; k <= 40; k++) {
    const double w = std::exp(-k * 2.0 / tauS);
    sum += w * loadAt(a.earlier(k * int64_t{2'000}));
    weights += w;
  }
  return sum / weights;
}

// The highest power of the last ten minutes, looked at every five seconds.
int64_t peakMW(const At& a) {
  int64_t peak = powerMW(a);
  for (int k = 1; k <= 120; k++) peak = std::max(peak, powerMW(a.earlier(k * int64_t{5'000})));
  return peak;
}

// The counter since the simulated boot; the cards' averages differ a little, so that their
// counters do too.
uint64_t energyMWh(int64_t t, int64_t meanMW, int card) {
  int64_t sinceBoot = t % kDayMS;
  if (sinceBoot < 0) sinceBoot += kDayMS;
  return static_cast<uint64_t>(sinceBoot / 1000 * (meanMW + int64_t{1500} * card) / 3600);
}

int64_t roundTo50(double mhz) { return std::llround(mhz / 50) * 50; }

void setIdentity(GPU& g, int card) {
  char pci[32];
  std::snprintf(pci, sizeof pci, "0000:%02x:00.0", 0x03 + 0x10 * card);
  g.Index = card;
  g.Name = "Intel Arc Pro B70";
  g.PCI = pci;
  g.Link = "Gen5 x16";
  g.LinkGen = g.LinkGenMax = 5;
  g.LinkWidth = g.LinkWidthMax = 16;
  g.CapMW = kCapMW;
  g.PowerCritMW = kCapMW * 6 / 5;
  g.ClkGTMinMHz = 400, g.ClkGTMaxMHz = 2800;
  g.ClkMediaMinMHz = 400, g.ClkMediaMaxMHz = 2000;
  g.VRAMTotalBytes = kVRAMTotal;
  g.VRAMKnown = true;
  g.Status = g.Throttle = "clear";
}

// Eight channels around the memory temperature, one of them running hot.
void setGDDR(GPU& g, int card, double hot_extra_mC) {
  static constexpr int64_t kOffsets[kGDDRChannels] = {-1500, -800, 0, 600, -300, 1100, -1200, 400};
  const int hot = (3 + 2 * card) % kGDDRChannels;
  g.GDDRChannels.clear();
  for (int k = 0; k < kGDDRChannels; k++) {
    g.GDDRChannels.push_back(g.TempVRAMMC + kOffsets[k] + (k == hot ? mC(hot_extra_mC) : 0));
  }
  const auto [lo, hi] = std::minmax_element(g.GDDRChannels.begin(), g.GDDRChannels.end());
  int64_t sum = 0;
  for (int64_t v : g.GDDRChannels) sum += v;
  g.GDDRMinMC = *lo;
  g.GDDRMaxMC = g.GDDRHotMC = *hi;
  g.GDDRHotCh = hi - g.GDDRChannels.begin();
  g.GDDRAvgMC = sum / kGDDRChannels;
}

void setFan(GPU& g, double rpm) {
  g.FanRPM = std::llround(rpm);
  g.Raw["fan_rpm"] = std::to_string(g.FanRPM);
}

GPU activeCard(const At& a) {
  const int64_t t = a.t;
  const int card = a.card;
  GPU g;
  setIdentity(g, card);
  const double p = phaseOf(card);
  const double load = loadAt(a), media = mediaAt(a);
  const double hot = lagged(a, 15), warm = lagged(a, 40);
  g.UtilPct = 100 * load;
  g.MediaPct = 100 * media;
  g.PowerMW = powerMW(a);
  g.PkgPowerMW = g.PowerMW * 87 / 100;
  g.PeakMW = peakMW(a);
  g.EnergyMWh = energyMWh(t, kMeanActiveMW, card);
  const bool limited = demandMW(a) >= kCapMW;
  g.ClkGTReqMHz = roundTo50(600 + 2200 * load);
  g.ClkGTMHz = limited ? roundTo50(static_cast<double>(g.ClkGTReqMHz - 250) -
                                   150 * (0.5 + 0.5 * wave(t, 2'300, p)))
                       : g.ClkGTReqMHz;
  g.ClkMediaReqMHz = g.ClkMediaMHz = media > 0.02 ? 1800 : 0;  // a media GT at rest is in rc6
  g.TempCoreMC = mC(36000 + 50000 * hot);
  g.TempMemctlMC = mC(33000 + 42000 * hot);
  g.TempPCIEMC = mC(41000 + 18000 * warm);
  g.TempVRAMMC = mC(38000 + 40000 * warm);
  g.TempMaxMC = std::max({g.TempVRAMMC, g.TempMemctlMC, g.TempCoreMC, g.TempPCIEMC});
  g.GT0Awake = true;
  setGDDR(g, card, 4000 + 3000 * warm);
  setFan(g, 800 + 2400 * hot);
  g.Engine3DPct = 93 * load;
  g.EngineCMPPct = 100 * std::clamp(0.1 + 0.35 * load + 0.08 * wave(t, 13'000, p), 0.0, 1.0);
  g.EngineBLTPct = 1 + 4 * load;
  g.EngineVIDPct = 85 * media;
  g.EngineENHPct = 25 * media;
  if (!working(a)) {  // between two jobs nothing runs
    g.EngineCMPPct = g.EngineBLTPct = 0;
  }
  if (limited) {
    g.Status = g.Throttle = "limited";
    g.Reasons = {"PL1"};
  }
  return g;
}

// Parked in C6: nothing runs, the clocks read 0 and the package and PCIe sensors hold their
// last values, which is why they are marked stale.
GPU parkedCard(const At& a) {
  const int64_t t = a.t;
  const int card = a.card;
  GPU g;
  setIdentity(g, card);
  const double p = phaseOf(card);
  g.PowerMW = parkedPowerMW(a);
  g.PkgPowerMW = g.PowerMW * 80 / 100;
  g.PeakMW = kParkedMW + 600;
  g.EnergyMWh = energyMWh(t, kParkedMW, card);
  g.TempCoreMC = 33000 + 700 * card;
  g.TempPCIEMC = 38000 + 500 * card;
  g.TempCoreStale = g.TempPCIEStale = true;
  g.TempVRAMMC = mC(34000 + 600 * wave(t, 300'000, p));
  g.TempMemctlMC = mC(32000 + 500 * wave(t, 240'000, p));
  g.TempMaxMC = std::max(g.TempVRAMMC, g.TempMemctlMC);  // stale sensors do not count
  setGDDR(g, card, 1500);
  setFan(g, 650 + 40 * wave(t, 20'000, p));
  g.VRAMUsedBytes = 310 * kMiB;
  return g;
}

Process client(int64_t pid, int card, uint64_t vram, const char* name) {
  Process p;
  p.PID = pid;
  p.GPUIndex = card;
  p.VRAMBytes = vram;
  p.Name = name;
  return p;
}

void setWho(Process& p, int64_t uid, const char* user, const char* unit, const char* cmdline) {
  p.UID = uid;
  p.User = user;
  p.Unit = unit;
  p.Cmdline = cmdline;
}

// Who runs the clients of a fleet with jobs: a service, a person's session and a pod, so that
// there are owners and users to total.
void setWho(std::vector<Process>& clients) {
  for (Process& p : clients) {
    if (p.Name == "llama-server") {
      setWho(p, 997, "ollama", "ollama.service",
             "/usr/local/bin/llama-server -m /srv/models/qwen2.5-32b-q4_k_m.gguf --port 8080");
    } else if (p.Name == "blender") {
      setWho(p, 1001, "bob", "session-4.scope", "blender -b /home/bob/scenes/atrium.blend -a");
    } else if (p.Name == "ffmpeg") {
      setWho(
          p, 998, "media",
          "cri-containerd-9b2f4c1d7e3a5b6c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c.scope",
          "ffmpeg -hwaccel qsv -i rtsp://cam-12/stream -c:v av1_qsv -f segment out%03d.mkv");
      p.Container = "9b2f4c1d7e3a";
      p.PodUID = "5f1c2d3e-8a9b-4c0d-9e1f-2a3b4c5d6e7f";
    }
  }
}

// A job of the queue that runs on the job card: a process of its own each time, under the same
// service, so that its owner's total goes on growing from job to job.
Process job(const GPU& g, int64_t n, int card) {
  Process p = client(5000 + n % 4000, card, 6 * kGiB, "python3");
  setWho(p, 1000, "alice", "finetune-queue.service", "");
  p.Cmdline = "python3 finetune.py --shard " + std::to_string(n % 100);
  p.Engine3DPct = g.Engine3DPct * 0.3;
  p.EngineCMPPct = g.EngineCMPPct * 0.3;
  return p;
}

// The clients of an active card share its engine loads; their memory is most of its VRAM use.
std::vector<Process> clientsOf(const GPU& g, const At& a) {
  const int card = a.card;
  auto slow = [&](int64_t period) { return 0.5 + 0.5 * wave(a.t, period, phaseOf(card)); };
  // A job takes its part of the render and compute engines from the other two.
  const bool withJob = jobCard(a) && working(a);
  std::vector<Process> out;
  Process llm =
      client(2100 + 97 * card, card, 18 * kGiB + static_cast<uint64_t>(512 * kMiB * slow(600'000)),
             "llama-server");
  llm.Engine3DPct = g.Engine3DPct * (withJob ? 0.45 : 0.75);
  llm.EngineBLTPct = g.EngineBLTPct * 0.5;
  llm.EngineCMPPct = g.EngineCMPPct * (withJob ? 0.5 : 0.8);
  out.push_back(llm);
  Process render = client(3300 + 89 * card, card,
                          4 * kGiB + static_cast<uint64_t>(256 * kMiB * slow(420'000)), "blender");
  render.Engine3DPct = g.Engine3DPct * 0.25;
  render.EngineBLTPct = g.EngineBLTPct * 0.5;
  render.EngineCMPPct = g.EngineCMPPct * 0.2;
  out.push_back(render);
  if (withJob) out.push_back(job(g, jobAt(a), card));
  if (g.MediaPct > 5) {  // the transcoder comes and goes with the media load
    Process ffmpeg = client(4400 + 83 * card, card, 600 * kMiB, "ffmpeg");
    ffmpeg.EngineVIDPct = g.EngineVIDPct;
    ffmpeg.EngineENHPct = g.EngineENHPct;
    out.push_back(ffmpeg);
  }
  if (a.jobs) setWho(out);
  return out;
}

// The card's power at an instant.
int64_t cardPowerMW(const At& a, int cards) {
  return a.card == kParkedCard && cards > kParkedCard ? parkedPowerMW(a) : powerMW(a);
}

}  // namespace

snapshot::Snapshot simAt(int64_t timeMS, int cards, bool jobs) {
  snapshot::Snapshot s;
  s.CollectorKind = "native";
  s.Source = "sim";
  s.HeaderToken = snapshot::kHeaderToken;
  s.Format = s.Version = "v2";
  s.Sample = 1;
  s.TSUnixMS = timeMS > 0 ? static_cast<uint64_t>(timeMS) : 0;
  s.CollectedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(timeMS));
  for (int card = 0; card < cards; card++) {
    const At a{timeMS, card, jobs};
    if (card == kParkedCard) {
      s.GPUs.push_back(parkedCard(a));
      continue;
    }
    GPU g = activeCard(a);
    uint64_t used = 1200 * kMiB;  // driver and display overhead
    for (Process& proc : clientsOf(g, a)) {
      used += proc.VRAMBytes;
      s.Processes.push_back(proc);
    }
    g.VRAMUsedBytes = used;
    s.GPUs.push_back(g);
  }
  for (GPU& g : s.GPUs) {
    g.VRAMPct = static_cast<double>(g.VRAMUsedBytes) * 100 / static_cast<double>(g.VRAMTotalBytes);
  }
  s.DeclaredN = cards;
  s.NoneVisible = s.Processes.empty();
  return s;
}

uint64_t simEnergyUJ(int64_t fromMS, int64_t toMS, int card, int cards, bool jobs) {
  if (toMS <= fromMS) return 0;
  // Steps of 250 ms, or fewer longer ones over a long span, each at its middle's power.
  const int64_t span = toMS - fromMS;
  const int64_t steps = std::clamp<int64_t>(span / 250, 1, 4'000);
  double uj = 0;
  for (int64_t k = 0; k < steps; k++) {
    const int64_t from = fromMS + span * k / steps, to = fromMS + span * (k + 1) / steps;
    const At mid{from + (to - from) / 2, card, jobs};
    uj += static_cast<double>(cardPowerMW(mid, cards)) * static_cast<double>(to - from);  // mW·ms
  }
  return static_cast<uint64_t>(std::llround(uj));  // mW × ms = µJ
}

}  // namespace voltrim::sim
