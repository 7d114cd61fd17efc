// The process scan's first half: list procRoot, and visit processes to find the clients of
// the cards among their DRM descriptors, with their counters, but no accounting yet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/client_key.h"
#include "gpu/discover.h"
#include "gpu/fdinfo.h"

namespace voltrim::gpu {

// One process directory of procRoot.
struct ProcEntry {
  uint32_t off = 0, len = 0;  // its name in the listing's names
  int64_t pid = 0;
  uint64_t ino = 0;     // the directory's inode number: another process under the same number
                        // (a pid used again) has another one
  int32_t visit = -1;   // its visit in this scan, or -1 when it was not visited
  bool target = false;  // to be visited in a scan driven by the client lists
};

// The process directories of procRoot, sorted by name byte-wise: the order of the scan.
struct ProcListing {
  std::string names;  // back to back
  std::vector<ProcEntry> procs;

  std::string_view name(const ProcEntry& e) const {
    return std::string_view(names).substr(e.off, e.len);
  }
};

// One client of a card as a process's descriptors show it: at its first descriptor in name
// order, later ones being the same client again.
struct ClientRec {
  ClientKey key;
  uint64_t vramBytes = 0;
  EngineCounters engines;
};

// What a visit found: whether the listing of the descriptors was refused, and the process's
// clients in descriptor order (a range of the visits' clients). A process that ended before
// its descriptors were listed shows none.
struct VisitRec {
  bool denied = false;
  uint32_t first = 0, count = 0;
};

struct Visits {
  std::vector<VisitRec> recs;
  std::vector<ClientRec> clients;

  void clear() {
    recs.clear();
    clients.clear();
  }
};

// Buffers a visit reuses, so that visiting allocates nothing once they have grown.
struct VisitScratch {
  bool fillsBatches = false;  // procRoot's file system: dents.h
  std::vector<char> dents;
  std::string driNames;
  std::vector<std::pair<uint32_t, uint32_t>> driSpans;  // (offset, length) into driNames
  std::string path;
  std::vector<char> fdinfoBuf;
  FdinfoParser parser;
};

// Lists procRoot (the open directory procfd) into out, sorted; entries that are no process
// (self, net and so on) are left out. False when it cannot be listed.
bool listProcesses(int procfd, VisitScratch& s, ProcListing& out);

// Visits a process: lists its descriptors, reads the fdinfo of those that point into
// /dev/dri/ (but for the nodes of sleeping cards, which are passed over so as not to wake
// them) and keeps the clients of the cards. Records the visit in v and the entry.
void visitProcess(int procfd, const std::vector<card>& cards, const ProcListing& listing,
                  ProcEntry& e, VisitScratch& s, Visits& v);

}  // namespace voltrim::gpu
