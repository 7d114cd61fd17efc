// GPU clients: every process's DRM descriptors, matched to the cards by PCI address, with
// engine load from the growth of each client's cycle counters since the previous scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "energy/ledger.h"
#include "gpu/client_key.h"
#include "gpu/discover.h"
#include "gpu/fdinfo.h"
#include "gpu/options.h"
#include "gpu/scan_targets.h"
#include "gpu/visit.h"
#include "gpu/who.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

// Each client's counters at the previous scan.
using ClientMap = std::unordered_map<ClientKey, EngineCounters, ClientKeyHash>;

using EngineLoads = std::array<double, kEngineClasses>;

struct ScanResult {
  std::vector<snapshot::Process> processes;
  int64_t denied = 0;               // processes that refused the listing of their descriptors
  int64_t visited = 0;              // processes whose descriptors were looked at
  bool haveTotals = false;          // false when procfs could not be listed
  std::vector<EngineLoads> totals;  // by card index: per-class load, at most 100 each
  // For the energy account: each listed process's busy time on each card it holds a client
  // of, and by card index whether the card had work the scan could not measure (a client that
  // ended, or came with work already counted, or whose counters make no sense).
  std::vector<energy::ProcessBusy> busy;
  std::vector<char> unmeasured;
};

// What lives from one scan to the next: buffers, so that scanning a descriptor allocates
// nothing once they have grown to the machine's size, and what the lists of clients let the
// next scan leave out.
struct ScanScratch {
  bool fillsBatchesKnown = false;  // procRoot's file system was looked at (dents.h)
  VisitScratch visit;
  ProcListing listing;
  Visits found;
  std::string path;
  std::vector<ClientKey> seen;  // every client of the scan, sorted before the pruning
  ScanTargets targets;
  WhoCache who;  // who runs the processes listed
};

// The scan of the procfs at opt.ProcRoot. Where the cards' lists of clients can be read, it
// visits only the processes that may hold a client (scan_targets.h), with the result of
// visiting them all; instantNS (the collection's) times the full scans that still run.
// Refills the storage of an earlier result, so that a warm scan allocates nothing: the
// process records are written over in place, and who runs a process is read only for one
// not listed before (who.h).
// Descriptors of cards marked asleep are passed over without reading their fdinfo, and those
// cards' clients keep their previous readings.
void scanProcesses(const Options& opt, const std::vector<card>& cards, ClientMap& clients,
                   ScanScratch& scratch, ScanResult& out, int64_t instantNS);
// The same, returned. Left at 0, the instant is the same for every call, so after the first
// no full scan falls due: for one-off scans and tests, not for a collection loop.
ScanResult scanProcesses(const Options& opt, const std::vector<card>& cards, ClientMap& clients,
                         ScanScratch& scratch, int64_t instantNS = 0);

// comm of the process, or "?".
std::string readComm(int procfd, std::string_view pid);
// The same into name, with path as scratch for the file name.
void readComm(int procfd, std::string_view pid, std::string& path, std::string& name);
bool anyBusy(const EngineLoads& pct);

}  // namespace voltrim::gpu
