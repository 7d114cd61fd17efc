// Which processes a scan must visit, found from the DRM core's list of each card's clients
// instead of every descriptor of the host. A process is visited when it may hold a client not
// located yet: one a client list names for a client not located in it, one that is new since
// the last scan (a fork inherits its parent's descriptors, and a number used again is
// another process), one that held clients or was refused last time. When the lists
// then show a client that no visit located, every other process is visited too, which makes
// it the full scan. One holder only the full scan finds: a process that received a
// descriptor from another and has made no call through it yet, which no list names. So the
// full scan also runs at least every kFullScanEvery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/client_key.h"
#include "gpu/discover.h"
#include "gpu/drm_clients.h"
#include "gpu/options.h"
#include "gpu/visit.h"

namespace voltrim::gpu {

inline constexpr int64_t kFullScanEvery = 30'000'000'000;  // nanoseconds

class ScanTargets {
 public:
  // Marks the targets of this scan in listing, from the cards' client lists and what the last
  // scan remembered. False when every process is to be visited: the full scan is asked for,
  // due, the first one, or a list cannot be trusted this time (too large, an unknown layout,
  // a row that cannot be read); the next scan reads the lists again. A list that cannot be
  // opened (no privilege, no debugfs) makes every later scan a full one, without a word.
  bool Plan(const Options& opt, const std::vector<card>& cards, ProcListing& listing,
            int64_t instantNS);
  // After the targets were visited: true when every client of the lists of the awake cards
  // was located.
  bool Complete(const std::vector<card>& cards, const Visits& found);
  // Keeps what the next scan plans from: the listing, who held which clients and who was
  // refused, and when the last full scan ran. Nothing once the lists are not used.
  void Remember(ProcListing& listing, const Visits& found, bool full, int64_t instantNS);

 private:
  enum class Mode { undecided, used, unused };
  struct Holder {
    int64_t pid;
    uint32_t first, count;  // its client keys in heldKeys_
  };

  ListRead readLists(const std::vector<card>& cards);
  bool isNew(const ProcListing& listing, const ProcEntry& e, size_t& prevAt) const;
  void findNeeded(const std::vector<card>& cards);
  const Holder* heldBy(int64_t pid) const;
  bool locatedIn(int64_t pid, const ClientKey& key) const;

  Mode mode_ = Mode::undecided;
  bool haveFull_ = false;
  int64_t lastFullNS_ = 0;
  std::string buf_;
  std::vector<DrmClientList> lists_;  // by card position
  ProcListing prev_;                  // the last scan's listing
  std::vector<Holder> held_;          // by pid: who held clients at the last scan
  std::vector<ClientKey> heldKeys_;
  std::vector<int64_t> denied_;  // sorted: who was refused at the last scan
  std::vector<int64_t> needed_;  // sorted: tgids the lists name for clients not located there
  std::vector<ClientKey> located_;
  std::vector<int64_t> tgids_;
};

}  // namespace voltrim::gpu
