#include "gpu/scan_targets.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace voltrim::gpu {
namespace {

template <typename T>
void sortUnique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

template <typename T>
bool contains(const std::vector<T>& sorted, T v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

}  // namespace

bool ScanTargets::Plan(const Options& opt, const std::vector<card>& cards, ProcListing& listing,
                       int64_t instantNS) {
  for (ProcEntry& e : listing.procs) e.target = false;
  if (mode_ == Mode::unused) return false;
  const ListRead lists = opt.FullScan ? ListRead::missing : readLists(cards);
  if (lists == ListRead::missing) {
    *this = ScanTargets{};  // nothing of it is needed again
    mode_ = Mode::unused;
    return false;
  }
  mode_ = Mode::used;
  const bool due = lists == ListRead::bad || !haveFull_ || instantNS < lastFullNS_ ||
                   static_cast<uint64_t>(instantNS) - static_cast<uint64_t>(lastFullNS_) >=
                       static_cast<uint64_t>(kFullScanEvery);
  if (due) return false;
  findNeeded(cards);
  size_t prevAt = 0;
  for (ProcEntry& e : listing.procs) {
    e.target = isNew(listing, e, prevAt) || heldBy(e.pid) != nullptr || contains(denied_, e.pid) ||
               contains(needed_, e.pid);
  }
  return true;
}

// Missing as soon as one card's list is, bad as soon as one is.
ListRead ScanTargets::readLists(const std::vector<card>& cards) {
  if (cards.empty()) return ListRead::missing;
  lists_.resize(cards.size());
  ListRead all = ListRead::ok;
  for (size_t i = 0; i < cards.size(); i++) {
    const std::string& path = cards[i].files.clientsList;
    const ListRead one = path.empty() ? ListRead::missing : readDrmClients(path, buf_, lists_[i]);
    if (one == ListRead::missing) return one;
    if (one == ListRead::bad) all = one;
  }
  return all;
}

// New since the last scan: its number was not listed then, or was another directory, that is
// another process. prevAt walks the last listing alongside, both being in name order.
bool ScanTargets::isNew(const ProcListing& listing, const ProcEntry& e, size_t& prevAt) const {
  const std::string_view name = listing.name(e);
  while (prevAt < prev_.procs.size() && prev_.name(prev_.procs[prevAt]) < name) prevAt++;
  if (prevAt == prev_.procs.size()) return true;
  const ProcEntry& p = prev_.procs[prevAt];
  // 0 and 1 are no identity: procfs gives 1 to an entry it could not set up.
  return prev_.name(p) != name || p.ino != e.ino || e.ino <= 1;
}

// The tgids the lists of the awake cards name for clients that were not located in them.
// Without the id column the rows of a process are counted against its clients of the card.
void ScanTargets::findNeeded(const std::vector<card>& cards) {
  needed_.clear();
  for (size_t i = 0; i < cards.size(); i++) {
    if (cards[i].asleep) continue;  // its descriptors are passed over: nothing to locate
    const DrmClientList& list = lists_[i];
    const int64_t card = cards[i].idx;
    if (list.withID) {
      for (const DrmClientRow& r : list.rows) {
        if (!locatedIn(r.tgid, {card, r.id})) needed_.push_back(r.tgid);
      }
      continue;
    }
    tgids_.clear();
    for (const DrmClientRow& r : list.rows) tgids_.push_back(r.tgid);
    std::sort(tgids_.begin(), tgids_.end());
    for (auto it = tgids_.begin(); it != tgids_.end();) {
      const auto end = std::upper_bound(it, tgids_.end(), *it);
      const Holder* h = heldBy(*it);
      const auto located =
          h == nullptr
              ? 0
              : std::count_if(heldKeys_.begin() + h->first, heldKeys_.begin() + h->first + h->count,
                              [&](const ClientKey& k) { return k.card == card; });
      if (end - it > located) needed_.push_back(*it);
      it = end;
    }
  }
  sortUnique(needed_);
}

const ScanTargets::Holder* ScanTargets::heldBy(int64_t pid) const {
  auto it = std::lower_bound(held_.begin(), held_.end(), pid,
                             [](const Holder& h, int64_t p) { return h.pid < p; });
  return it != held_.end() && it->pid == pid ? &*it : nullptr;
}

bool ScanTargets::locatedIn(int64_t pid, const ClientKey& key) const {
  const Holder* h = heldBy(pid);
  if (h == nullptr) return false;
  const auto first = heldKeys_.begin() + h->first;
  return std::find(first, first + h->count, key) != first + h->count;
}

bool ScanTargets::Complete(const std::vector<card>& cards, const Visits& found) {
  located_.clear();
  for (const ClientRec& c : found.clients) located_.push_back(c.key);
  sortUnique(located_);
  for (size_t i = 0; i < cards.size(); i++) {
    if (cards[i].asleep) continue;
    const DrmClientList& list = lists_[i];
    const int64_t card = cards[i].idx;
    if (list.withID) {
      for (const DrmClientRow& r : list.rows) {
        if (!contains(located_, ClientKey{card, r.id})) return false;
      }
      continue;
    }
    // Every open file of the card is a client of its own with a row of its own, so as many
    // clients of the card must have been located as there are rows, wherever they were found:
    // a row goes on naming the opener after it has passed the file on or gone.
    const auto located = std::count_if(located_.begin(), located_.end(),
                                       [&](const ClientKey& k) { return k.card == card; });
    if (static_cast<size_t>(located) != list.rows.size()) return false;
  }
  return true;
}

void ScanTargets::Remember(ProcListing& listing, const Visits& found, bool full,
                           int64_t instantNS) {
  if (mode_ != Mode::used) return;
  held_.clear();
  heldKeys_.clear();
  denied_.clear();
  for (const ProcEntry& e : listing.procs) {
    if (e.visit < 0) continue;
    const VisitRec& v = found.recs[static_cast<size_t>(e.visit)];
    if (v.denied) denied_.push_back(e.pid);
    if (v.count == 0) continue;
    held_.push_back({e.pid, static_cast<uint32_t>(heldKeys_.size()), v.count});
    for (uint32_t k = v.first; k < v.first + v.count; k++) {
      heldKeys_.push_back(found.clients[k].key);
    }
  }
  std::sort(held_.begin(), held_.end(),
            [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
  std::sort(denied_.begin(), denied_.end());
  std::swap(prev_, listing);  // the listing's storage goes back to the next scan
  if (full) {
    haveFull_ = true;
    lastFullNS_ = instantNS;
  }
}

}  // namespace voltrim::gpu
