#include "gpu/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/dents.h"
#include "gpu/read.h"

namespace voltrim::gpu {

static_assert(std::size(snapshot::kEngines) == kEngineClasses, "one load per engine class");
namespace {

// Descriptor links are compared against the real device directory, whatever procRoot is.
constexpr std::string_view kDriPrefix = "/dev/dri/";
// Large reads keep the number of getdents64 calls per directory at one.
constexpr size_t kDentsBuf = 256 * 1024;

void addName(std::string& arena, std::vector<std::pair<uint32_t, uint32_t>>& spans,
             std::string_view name) {
  spans.emplace_back(static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(name.size()));
  arena.append(name);
}

// Sorts the spans by the byte-wise order of the names they point at.
void sortNames(const std::string& arena, std::vector<std::pair<uint32_t, uint32_t>>& spans) {
  std::sort(spans.begin(), spans.end(), [&](const auto& a, const auto& b) {
    return std::string_view(arena).substr(a.first, a.second) <
           std::string_view(arena).substr(b.first, b.second);
  });
}

class scanner {
 public:
  scanner(const std::vector<card>& cards, clientMap& clients, ScanScratch& s, int procfd,
          ScanResult& out)
      : cards_(cards), clients_(clients), s_(s), procfd_(procfd), out_(out) {
    anyAsleep_ = std::any_of(cards.begin(), cards.end(), [](const card& c) { return c.asleep; });
  }

  void scanProcess(std::string_view pid);
  void prune();

 private:
  struct procAcc {
    EngineLoads pct{};
    int64_t cardIdx = -1;
    uint64_t vram = 0;
  };
  bool collectDriDescriptors(std::string_view pid);
  bool onSleepingCard(std::string_view target) const;
  void countDescriptor(std::string_view pid, std::string_view fd, procAcc& acc);
  int64_t cardFor(std::string_view pdev) const;
  bool cardAsleep(int64_t idx) const;

  const std::vector<card>& cards_;
  clientMap& clients_;
  ScanScratch& s_;
  int procfd_;
  ScanResult& out_;
  bool anyAsleep_ = false;
};

int64_t scanner::cardFor(std::string_view pdev) const {
  // Later cards win when two share an address text.
  for (auto it = cards_.rbegin(); it != cards_.rend(); ++it) {
    if (it->pci == pdev) return it->idx;
  }
  return -1;
}

bool scanner::cardAsleep(int64_t idx) const {
  return std::any_of(cards_.begin(), cards_.end(),
                     [&](const card& c) { return c.idx == idx && c.asleep; });
}

// A descriptor names its card's node; reading its fdinfo would wake a sleeping card.
bool scanner::onSleepingCard(std::string_view target) const {
  return std::any_of(cards_.begin(), cards_.end(), [&](const card& c) {
    return c.asleep && (target == c.files.primaryNode || target == c.files.renderNode);
  });
}

// Lists pid/fd and keeps the names of descriptors that point into /dev/dri/, in name order.
bool scanner::collectDriDescriptors(std::string_view pid) {
  s_.path.assign(pid).append("/fd");
  base::UniqueFd dir(::openat(procfd_, s_.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return false;
  s_.driNames.clear();
  s_.driSpans.clear();
  char target[PATH_MAX];
  bool ok = forEachEntry(dir.get(), s_.dents, s_.fillsBatches, [&](const char* name, uint64_t) {
    ssize_t n = ::readlinkat(dir.get(), name, target, sizeof target);
    if (n < static_cast<ssize_t>(kDriPrefix.size())) return;
    const std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with(kDriPrefix)) return;
    if (anyAsleep_ && onSleepingCard(link)) return;
    addName(s_.driNames, s_.driSpans, name);
  });
  if (ok) sortNames(s_.driNames, s_.driSpans);
  return ok;
}

void scanner::countDescriptor(std::string_view pid, std::string_view fd, procAcc& acc) {
  s_.path.assign(pid).append("/fdinfo/").append(fd);
  parseFdinfoAt(procfd_, s_.path.c_str(), s_.fdinfoBuf, s_.parser);
  const fdinfoRec& rec = s_.parser.Rec();
  if (!rec.isXe || !rec.hasID) return;
  const int64_t cardIdx = cardFor(rec.pdev);
  if (cardIdx < 0) return;
  const uint64_t key = static_cast<uint64_t>(cardIdx) << 32 | rec.clientID;
  if (std::find(s_.procSeen.begin(), s_.procSeen.end(), key) != s_.procSeen.end()) return;
  s_.procSeen.push_back(key);
  s_.seen.push_back(key);
  acc.vram += rec.vramBytes;

  auto prevIt = clients_.find(key);
  const clientState* prev = prevIt == clients_.end() ? nullptr : &prevIt->second;
  clientState next;
  EngineLoads& total = out_.totals[static_cast<size_t>(cardIdx)];
  for (size_t j = 0; j < kEngineClasses; j++) {
    const uint64_t cap = rec.capacity[j] == 0 ? 1 : rec.capacity[j];
    if (prev != nullptr && prev->tot[j] != 0) {
      const uint64_t dT = rec.totalCycles[j] - prev->tot[j];
      const uint64_t dC = rec.cycles[j] - prev->cyc[j];
      if (dT != 0 && dC <= dT * cap) {
        const double p =
            static_cast<double>(dC) * 100 / static_cast<double>(dT) / static_cast<double>(cap);
        acc.pct[j] += p;
        total[j] += p;
      }
    }
    next.cyc[j] = rec.cycles[j];
    next.tot[j] = rec.totalCycles[j];
  }
  // Stored at once: another process holding the same client sees these as its previous.
  clients_[key] = next;
  acc.cardIdx = cardIdx;
}

void scanner::scanProcess(std::string_view pid) {
  if (!collectDriDescriptors(pid)) {
    out_.denied++;
    return;
  }
  procAcc acc;
  s_.procSeen.clear();
  for (const auto& [off, len] : s_.driSpans) {
    countDescriptor(pid, std::string_view(s_.driNames).substr(off, len), acc);
  }
  if (acc.cardIdx < 0 || (acc.vram == 0 && !anyBusy(acc.pct))) return;
  snapshot::Process& p = out_.processes.emplace_back();
  base::ParseInt64(pid, &p.PID);
  p.GPUIndex = acc.cardIdx;
  p.VRAMBytes = acc.vram;
  for (size_t i = 0; i < std::size(snapshot::kEngines); i++)
    p.*snapshot::kEngines[i].Proc = acc.pct[i];
  readComm(procfd_, pid, s_.path, p.Name);
}

// Drops the clients this scan did not see, but for those of sleeping cards: their
// descriptors were passed over, and their readings are the previous ones of the next scan.
void scanner::prune() {
  std::sort(s_.seen.begin(), s_.seen.end());
  std::erase_if(clients_, [&](const auto& kv) {
    if (std::binary_search(s_.seen.begin(), s_.seen.end(), kv.first)) return false;
    return !(anyAsleep_ && cardAsleep(static_cast<int64_t>(kv.first >> 32)));
  });
}

// One slot per card index, so the totals need no map.
size_t totalSlots(const std::vector<card>& cards) {
  int64_t top = -1;
  for (const card& c : cards) top = std::max(top, c.idx);
  return static_cast<size_t>(top + 1);
}

}  // namespace

void scanProcesses(const Options& opt, const std::vector<card>& cards, clientMap& clients,
                   ScanScratch& scratch, ScanResult& out) {
  out.processes.clear();
  out.denied = 0;
  out.haveTotals = false;
  out.totals.clear();
  const char* root = opt.ProcRoot.empty() ? "/proc" : opt.ProcRoot.c_str();
  base::UniqueFd procfd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!procfd) return;
  if (!scratch.fillsBatchesKnown) {
    scratch.fillsBatches = fillsBatches(procfd.get());  // the same for every scan of this root
    scratch.fillsBatchesKnown = true;
  }
  if (scratch.dents.size() < kDentsBuf) scratch.dents.resize(kDentsBuf);
  scratch.names.clear();
  scratch.spans.clear();
  bool listed = forEachEntry(procfd.get(), scratch.dents, scratch.fillsBatches,
                             [&](const char* name, uint64_t) {
                               int64_t pid;
                               if (base::ParseInt64(name, &pid))
                                 addName(scratch.names, scratch.spans, name);
                             });
  if (!listed) return;
  out.haveTotals = true;
  out.totals.assign(totalSlots(cards), EngineLoads{});
  sortNames(scratch.names, scratch.spans);

  scratch.seen.clear();
  scanner sc(cards, clients, scratch, procfd.get(), out);
  for (const auto& [off, len] : scratch.spans) {
    sc.scanProcess(std::string_view(scratch.names).substr(off, len));
  }
  sc.prune();
  for (EngineLoads& loads : out.totals) {
    for (double& v : loads) v = std::min(v, 100.0);
  }
}

ScanResult scanProcesses(const Options& opt, const std::vector<card>& cards, clientMap& clients,
                         ScanScratch& scratch) {
  ScanResult out;
  scanProcesses(opt, cards, clients, scratch, out);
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
