#include "gpu/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/read.h"

namespace voltrim::gpu {
namespace {

// Descriptor links are compared against the real device directory, whatever procRoot is.
constexpr std::string_view kDriPrefix = "/dev/dri/";
// Large reads keep the number of getdents64 calls per directory at one or two.
constexpr size_t kDentsBuf = 256 * 1024;

// Calls f(name) for every entry of the open directory but "." and "..". False when the
// directory could not be read (the process went away, or the listing is refused).
template <typename F>
bool forEachEntry(int dirfd, std::vector<char>& buf, F&& f) {
  if (buf.size() < kDentsBuf) buf.resize(kDentsBuf);
  for (;;) {
    ssize_t n = ::getdents64(dirfd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf.data() + off);
      off += d->d_reclen;
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      f(name);
    }
  }
}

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
  scanner(const std::vector<card>& cards, clientMap& clients, ScanScratch& s, int procfd)
      : cards_(cards), clients_(clients), s_(s), procfd_(procfd) {}

  void scanProcess(std::string_view pid, ScanResult& out);
  void prune() {
    std::erase_if(clients_, [&](const auto& kv) { return !seen_.contains(kv.first); });
  }

 private:
  struct procAcc {
    EngineLoads pct{};
    int64_t cardIdx = -1;
    uint64_t vram = 0;
  };
  bool collectDriDescriptors(std::string_view pid);
  void countDescriptor(std::string_view pid, std::string_view fd, procAcc& acc, ScanResult& out);
  int64_t cardFor(std::string_view pdev) const;

  const std::vector<card>& cards_;
  clientMap& clients_;
  ScanScratch& s_;
  int procfd_;
  std::unordered_set<uint64_t> seen_;
};

int64_t scanner::cardFor(std::string_view pdev) const {
  // Later cards win when two share an address text.
  for (auto it = cards_.rbegin(); it != cards_.rend(); ++it) {
    if (it->pci == pdev) return it->idx;
  }
  return -1;
}

// Lists pid/fd and keeps the names of descriptors that point into /dev/dri/, in name order.
bool scanner::collectDriDescriptors(std::string_view pid) {
  s_.path.assign(pid).append("/fd");
  base::UniqueFd dir(::openat(procfd_, s_.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  s_.driNames.clear();
  s_.driSpans.clear();
  char target[PATH_MAX];
  bool ok = forEachEntry(dir.get(), s_.dents, [&](std::string_view name) {
    ssize_t n = ::readlinkat(dir.get(), name.data(), target, sizeof target);
    if (n < static_cast<ssize_t>(kDriPrefix.size())) return;
    if (std::memcmp(target, kDriPrefix.data(), kDriPrefix.size()) != 0) return;
    addName(s_.driNames, s_.driSpans, name);
  });
  if (ok) sortNames(s_.driNames, s_.driSpans);
  return ok;
}

void scanner::countDescriptor(std::string_view pid, std::string_view fd, procAcc& acc,
                              ScanResult& out) {
  s_.path.assign(pid).append("/fdinfo/").append(fd);
  parseFdinfoAt(procfd_, s_.path.c_str(), s_.fdinfoBuf, s_.parser);
  const fdinfoRec& rec = s_.parser.Rec();
  if (!rec.isXe || !rec.hasID) return;
  const int64_t cardIdx = cardFor(rec.pdev);
  if (cardIdx < 0) return;
  const uint64_t key = static_cast<uint64_t>(cardIdx) << 32 | rec.clientID;
  if (std::find(s_.procSeen.begin(), s_.procSeen.end(), key) != s_.procSeen.end()) return;
  s_.procSeen.push_back(key);
  seen_.insert(key);
  acc.vram += rec.vramBytes;

  auto prevIt = clients_.find(key);
  const clientState* prev = prevIt == clients_.end() ? nullptr : &prevIt->second;
  clientState next;
  for (size_t j = 0; j < kEngineClasses; j++) {
    const uint64_t cap = rec.capacity[j] == 0 ? 1 : rec.capacity[j];
    if (prev != nullptr && prev->tot[j] != 0) {
      const uint64_t dT = rec.totalCycles[j] - prev->tot[j];
      const uint64_t dC = rec.cycles[j] - prev->cyc[j];
      if (dT != 0 && dC <= dT * cap) {
        const double p =
            static_cast<double>(dC) * 100 / static_cast<double>(dT) / static_cast<double>(cap);
        acc.pct[j] += p;
        out.totals[cardIdx][j] += p;
      }
    }
    next.cyc[j] = rec.cycles[j];
    next.tot[j] = rec.totalCycles[j];
  }
  // Stored at once: another process holding the same client sees these as its previous.
  clients_[key] = next;
  acc.cardIdx = cardIdx;
}

void scanner::scanProcess(std::string_view pid, ScanResult& out) {
  if (!collectDriDescriptors(pid)) {
    out.denied++;
    return;
  }
  procAcc acc;
  s_.procSeen.clear();
  for (const auto& [off, len] : s_.driSpans) {
    countDescriptor(pid, std::string_view(s_.driNames).substr(off, len), acc, out);
  }
  if (acc.cardIdx < 0 || (acc.vram == 0 && !anyBusy(acc.pct))) return;
  snapshot::Process p;
  base::ParseInt64(pid, &p.PID);
  p.GPUIndex = acc.cardIdx;
  p.VRAMBytes = acc.vram;
  p.Engine3DPct = acc.pct[0];
  p.EngineBLTPct = acc.pct[1];
  p.EngineCMPPct = acc.pct[2];
  p.EngineVIDPct = acc.pct[3];
  p.EngineENHPct = acc.pct[4];
  p.Name = readComm(procfd_, pid);
  out.processes.push_back(std::move(p));
}

}  // namespace

ScanResult scanProcesses(const Options& opt, const std::vector<card>& cards, clientMap& clients,
                         ScanScratch& scratch) {
  ScanResult out;
  base::UniqueFd procfd(::open(opt.procRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (procfd.get() < 0) return out;
  scratch.names.clear();
  scratch.spans.clear();
  bool listed = forEachEntry(procfd.get(), scratch.dents, [&](std::string_view name) {
    int64_t pid;
    if (base::ParseInt64(name, &pid)) addName(scratch.names, scratch.spans, name);
  });
  if (!listed) return out;
  out.haveTotals = true;
  sortNames(scratch.names, scratch.spans);

  scanner sc(cards, clients, scratch, procfd.get());
  for (const auto& [off, len] : scratch.spans) {
    sc.scanProcess(std::string_view(scratch.names).substr(off, len), out);
  }
  sc.prune();
  for (auto& [idx, loads] : out.totals) {
    for (double& v : loads) v = std::min(v, 100.0);
  }
  return out;
}

std::string readComm(int procfd, std::string_view pid) {
  std::string path(pid);
  path += "/comm";
  return readTrimAt(procfd, path.c_str()).value_or("?");
}

bool anyBusy(const EngineLoads& pct) {
  return std::any_of(pct.begin(), pct.end(), [](double v) { return v > 0; });
}

}  // namespace voltrim::gpu
