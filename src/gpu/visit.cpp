#include "gpu/visit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/dents.h"

namespace voltrim::gpu {
namespace {

// Descriptor links are compared against the real device directory, whatever procRoot is.
constexpr std::string_view kDriPrefix = "/dev/dri/";
// Large reads keep the number of getdents64 calls per directory at one.
constexpr size_t kDentsBuf = size_t{256} * 1024;

// Sorts the spans by the byte-wise order of the names they point at.
void sortNames(const std::string& arena, std::vector<std::pair<uint32_t, uint32_t>>& spans) {
  std::sort(spans.begin(), spans.end(), [&](const auto& a, const auto& b) {
    return std::string_view(arena).substr(a.first, a.second) <
           std::string_view(arena).substr(b.first, b.second);
  });
}

// A descriptor names its card's node; reading its fdinfo would wake a sleeping card.
bool onSleepingCard(const std::vector<card>& cards, std::string_view target) {
  return std::any_of(cards.begin(), cards.end(), [&](const card& c) {
    return c.asleep && (target == c.files.primaryNode || target == c.files.renderNode);
  });
}

int64_t cardFor(const std::vector<card>& cards, std::string_view pdev) {
  // Later cards win when two share an address text.
  const auto it =
      std::find_if(cards.rbegin(), cards.rend(), [&](const card& c) { return c.pci == pdev; });
  return it == cards.rend() ? -1 : it->idx;
}

enum class FdListing { listed, refused, gone };

// Only a refusal is a denial; any other failure is a process that ended meanwhile.
FdListing failure(int err) {
  return err == EACCES || err == EPERM ? FdListing::refused : FdListing::gone;
}

// Lists pid/fd and keeps the names of descriptors that point into /dev/dri/, in name order.
FdListing collectDriDescriptors(int procfd, const std::vector<card>& cards, std::string_view pid,
                                VisitScratch& s) {
  s.path.assign(pid).append("/fd");
  base::UniqueFd dir(::openat(procfd, s.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return failure(errno);
  s.driNames.clear();
  s.driSpans.clear();
  const bool anyAsleep =
      std::any_of(cards.begin(), cards.end(), [](const card& c) { return c.asleep; });
  char target[PATH_MAX];
  bool ok = forEachEntry(dir.get(), s.dents, s.fillsBatches, [&](const char* name, uint64_t) {
    ssize_t n = ::readlinkat(dir.get(), name, target, sizeof target);
    if (n < static_cast<ssize_t>(kDriPrefix.size())) return;
    const std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with(kDriPrefix)) return;
    if (anyAsleep && onSleepingCard(cards, link)) return;
    s.driSpans.emplace_back(static_cast<uint32_t>(s.driNames.size()),
                            static_cast<uint32_t>(std::string_view(name).size()));
    s.driNames.append(name);
  });
  if (!ok) return failure(errno);
  sortNames(s.driNames, s.driSpans);
  return FdListing::listed;
}

// Reads one descriptor's fdinfo and keeps its client, unless it is none of the cards' or the
// process has already shown it through an earlier descriptor.
void readDescriptor(int procfd, const std::vector<card>& cards, std::string_view pid,
                    std::string_view fd, VisitScratch& s, Visits& v, const VisitRec& rec) {
  s.path.assign(pid).append("/fdinfo/").append(fd);
  parseFdinfoAt(procfd, s.path.c_str(), s.fdinfoBuf, s.parser);
  const fdinfoRec& info = s.parser.Rec();
  if (!info.isXe || !info.hasID) return;
  const int64_t cardIdx = cardFor(cards, info.pdev);
  if (cardIdx < 0) return;
  const ClientKey key{cardIdx, info.clientID};
  const auto mine = v.clients.begin() + rec.first;
  if (std::any_of(mine, v.clients.end(), [&](const ClientRec& c) { return c.key == key; })) return;
  v.clients.push_back({key, info.vramBytes, info.engines});
}

}  // namespace

bool listProcesses(int procfd, VisitScratch& s, ProcListing& out) {
  if (s.dents.size() < kDentsBuf) s.dents.resize(kDentsBuf);
  out.names.clear();
  out.procs.clear();
  const bool listed =
      forEachEntry(procfd, s.dents, s.fillsBatches, [&](const char* name, uint64_t ino) {
        ProcEntry e;
        if (!base::ParseInt64(name, &e.pid)) return;
        e.off = static_cast<uint32_t>(out.names.size());
        e.len = static_cast<uint32_t>(std::string_view(name).size());
        e.ino = ino;
        out.names.append(name);
        out.procs.push_back(e);
      });
  if (!listed) return false;
  std::sort(out.procs.begin(), out.procs.end(),
            [&](const ProcEntry& a, const ProcEntry& b) { return out.name(a) < out.name(b); });
  return true;
}

void visitProcess(int procfd, const std::vector<card>& cards, const ProcListing& listing,
                  ProcEntry& e, VisitScratch& s, Visits& v) {
  e.visit = static_cast<int32_t>(v.recs.size());
  VisitRec& rec = v.recs.emplace_back();
  rec.first = static_cast<uint32_t>(v.clients.size());
  const std::string_view pid = listing.name(e);
  const FdListing fds = collectDriDescriptors(procfd, cards, pid, s);
  if (fds != FdListing::listed) {
    rec.denied = fds == FdListing::refused;
    return;
  }
  for (const auto& [off, len] : s.driSpans) {
    readDescriptor(procfd, cards, pid, std::string_view(s.driNames).substr(off, len), s, v, rec);
  }
  rec.count = static_cast<uint32_t>(v.clients.size()) - rec.first;
}

}  // namespace voltrim::gpu
