#include "gpu/proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/dents.h"
#include "gpu/read.h"

namespace voltrim::gpu {

static_assert(std::size(snapshot::kEngines) == kEngineClasses, "one load per engine class");
namespace {

// The accounting of one scan: the visited processes in name order, each client's load from
// the growth of its counters since the previous scan.
class Accountant {
 public:
  Accountant(const std::vector<card>& cards, ClientMap& clients, ScanScratch& s, int procfd,
             ScanResult& out, const UserNameFunc& userName)
      : cards_(cards), clients_(clients), s_(s), procfd_(procfd), out_(out), userName_(userName) {
    anyAsleep_ = std::any_of(cards.begin(), cards.end(), [](const card& c) { return c.asleep; });
  }

  void process(const ProcEntry& e);
  void prune();
  // Drops the records of an earlier scan beyond this one's.
  void trim() {
    out_.processes.erase(out_.processes.begin() + static_cast<std::ptrdiff_t>(listed_),
                         out_.processes.end());
  }

 private:
  struct ProcAcc {
    EngineLoads pct{};
    int64_t cardIdx = -1;
    uint64_t vram = 0;
  };
  void count(const ClientRec& c, ProcAcc& acc);
  bool cardAsleep(int64_t idx) const;
  snapshot::Process& nextRecord();
  void fillWho(const ProcEntry& e, snapshot::Process& p);

  const std::vector<card>& cards_;
  ClientMap& clients_;
  ScanScratch& s_;
  int procfd_;
  ScanResult& out_;
  const UserNameFunc& userName_;
  bool anyAsleep_ = false;
  size_t listed_ = 0;
};

bool Accountant::cardAsleep(int64_t idx) const {
  return std::any_of(cards_.begin(), cards_.end(),
                     [&](const card& c) { return c.idx == idx && c.asleep; });
}

void Accountant::count(const ClientRec& c, ProcAcc& acc) {
  s_.seen.push_back(c.key);
  acc.vram += c.vramBytes;

  const auto prevIt = clients_.find(c.key);
  const EngineCounters* prev = prevIt == clients_.end() ? nullptr : &prevIt->second;
  const EngineCounters& now = c.engines;
  const auto slot = static_cast<size_t>(c.key.card);
  EngineLoads& total = out_.totals[slot];
  energy::ProcessBusy& busy = out_.busy.emplace_back();
  busy.Card = c.key.card;
  // Without any total cycles the kernel says nothing of the client's engine time.
  bool measured = std::any_of(now.totalCycles.begin(), now.totalCycles.end(),
                              [](uint64_t t) { return t != 0; });
  for (size_t j = 0; j < kEngineClasses; j++) {
    const uint64_t cap = now.capacity[j] == 0 ? 1 : now.capacity[j];
    if (prev == nullptr || prev->totalCycles[j] == 0) {
      // Cycles counted before the first reading were spent at some unknown time.
      if (now.cycles[j] != (prev == nullptr ? 0 : prev->cycles[j])) measured = false;
      continue;
    }
    const uint64_t dT = now.totalCycles[j] - prev->totalCycles[j];
    const uint64_t dC = now.cycles[j] - prev->cycles[j];
    if (dT != 0 && dC <= dT * cap) {
      const double p =
          static_cast<double>(dC) * 100 / static_cast<double>(dT) / static_cast<double>(cap);
      acc.pct[j] += p;
      total[j] += p;
      busy.Busy[j] = p / 100;
    } else if (dC != 0) {
      measured = false;
    }
  }
  if (!measured) out_.unmeasured[slot] = 1;
  // Stored at once: another process holding the same client sees these as its previous.
  if (prev != nullptr) {
    prevIt->second = now;
  } else {
    clients_.emplace(c.key, now);
  }
  acc.cardIdx = c.key.card;
}

void Accountant::process(const ProcEntry& e) {
  const VisitRec& v = s_.found.recs[static_cast<size_t>(e.visit)];
  if (v.denied) {
    out_.denied++;
    return;
  }
  ProcAcc acc;
  const size_t busyFrom = out_.busy.size();
  for (uint32_t k = v.first; k < v.first + v.count; k++) count(s_.found.clients[k], acc);
  if (acc.cardIdx < 0 || (acc.vram == 0 && !anyBusy(acc.pct))) {
    out_.busy.resize(busyFrom);  // nothing of it to account
    return;
  }
  const auto record = static_cast<uint32_t>(listed_);
  for (size_t b = busyFrom; b < out_.busy.size(); b++) out_.busy[b].Process = record;
  snapshot::Process& p = nextRecord();
  p.PID = e.pid;
  p.GPUIndex = acc.cardIdx;
  p.VRAMBytes = acc.vram;
  for (size_t i = 0; i < std::size(snapshot::kEngines); i++)
    p.*snapshot::kEngines[i].Proc = acc.pct[i];
  readComm(procfd_, s_.listing.name(e), s_.path, p.Name);
  fillWho(e, p);
}

// The next record of the result, one of an earlier scan where there is one: assigning to its
// texts reuses their storage.
snapshot::Process& Accountant::nextRecord() {
  if (listed_ == out_.processes.size()) out_.processes.emplace_back();
  return out_.processes[listed_++];
}

void Accountant::fillWho(const ProcEntry& e, snapshot::Process& p) {
  const ProcWho& w = s_.who.Of(procfd_, s_.listing.name(e), e.pid, e.ino, userName_);
  p.UID = w.uid;
  p.User = w.user;
  if (!w.cmdlineRead) {
    p.Cmdline.clear();
  } else {
    p.Cmdline = w.cmdline.empty() ? p.Name : w.cmdline;  // a kernel thread's: its name
  }
  p.Unit = w.owner.unit;
  p.Container = w.owner.container;
  p.PodUID = w.owner.podUID;
  p.StartTicks = w.startTicks;
}

// Drops the clients this scan did not see, but for those of sleeping cards: their
// descriptors were passed over, and their readings are the previous ones of the next scan.
// A client that ended took its work since the previous scan with it.
void Accountant::prune() {
  std::sort(s_.seen.begin(), s_.seen.end());
  std::erase_if(clients_, [&](const auto& kv) {
    if (std::binary_search(s_.seen.begin(), s_.seen.end(), kv.first)) return false;
    if (anyAsleep_ && cardAsleep(kv.first.card)) return false;
    const auto slot = static_cast<size_t>(kv.first.card);
    if (slot < out_.unmeasured.size()) out_.unmeasured[slot] = 1;
    return true;
  });
}

// One slot per card index, so the totals need no map.
size_t totalSlots(const std::vector<card>& cards) {
  int64_t top = -1;
  for (const card& c : cards) top = std::max(top, c.idx);
  return static_cast<size_t>(top + 1);
}

// Visits the processes of the listing that are targets (or all), in name order.
void visitAll(int procfd, const std::vector<card>& cards, ScanScratch& s, bool targetsOnly) {
  for (ProcEntry& e : s.listing.procs) {
    if (e.visit < 0 && (!targetsOnly || e.target)) {
      visitProcess(procfd, cards, s.listing, e, s.visit, s.found);
    }
  }
}

}  // namespace

void scanProcesses(const Options& opt, const std::vector<card>& cards, ClientMap& clients,
                   ScanScratch& scratch, ScanResult& out, int64_t instantNS) {
  out.denied = 0;
  out.visited = 0;
  out.haveTotals = false;
  out.totals.clear();
  out.busy.clear();
  out.unmeasured.clear();
  const char* root = opt.ProcRoot.empty() ? "/proc" : opt.ProcRoot.c_str();
  base::UniqueFd procfd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procfd) {
    out.processes.clear();
    return;
  }
  if (!scratch.fillsBatchesKnown) {
    scratch.visit.fillsBatches = fillsBatches(procfd.get());  // the same for every scan
    scratch.fillsBatchesKnown = true;
  }
  if (!listProcesses(procfd.get(), scratch.visit, scratch.listing)) {
    out.processes.clear();
    return;
  }
  out.haveTotals = true;
  out.totals.assign(totalSlots(cards), EngineLoads{});
  out.unmeasured.assign(totalSlots(cards), 0);

  scratch.found.clear();
  const bool targeted = scratch.targets.Plan(opt, cards, scratch.listing, instantNS);
  visitAll(procfd.get(), cards, scratch, targeted);
  // A client the lists show and no visit located: this becomes the full scan.
  const bool full = !targeted || !scratch.targets.Complete(cards, scratch.found);
  if (full) visitAll(procfd.get(), cards, scratch, false);
  out.visited = static_cast<int64_t>(scratch.found.recs.size());

  scratch.seen.clear();
  Accountant acc(cards, clients, scratch, procfd.get(), out, opt.Effects.userName);
  for (const ProcEntry& e : scratch.listing.procs) {
    if (e.visit >= 0) acc.process(e);
  }
  acc.trim();
  acc.prune();
  scratch.who.Prune(scratch.listing);
  for (EngineLoads& loads : out.totals) {
    for (double& v : loads) v = std::min(v, 100.0);
  }
  scratch.targets.Remember(scratch.listing, scratch.found, full, instantNS);
}

ScanResult scanProcesses(const Options& opt, const std::vector<card>& cards, ClientMap& clients,
                         ScanScratch& scratch, int64_t instantNS) {
  ScanResult out;
  scanProcesses(opt, cards, clients, scratch, out, instantNS);
  return out;
}

void readComm(int procfd, std::string_view pid, std::string& path, std::string& name) {
  path.assign(pid).append("/comm");
  if (!readTrimInto(procfd, path.c_str(), name)) name = "?";
}

std::string readComm(int procfd, std::string_view pid) {
  std::string path, name;
  readComm(procfd, pid, path, name);
  return name;
}

bool anyBusy(const EngineLoads& pct) {
  return std::any_of(pct.begin(), pct.end(), [](double v) { return v > 0; });
}

}  // namespace voltrim::gpu
