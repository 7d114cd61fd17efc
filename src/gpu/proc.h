// GPU clients: every process's DRM descriptors, matched to the cards by PCI address, with
// engine load from the growth of each client's cycle counters since the previous scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/discover.h"
#include "gpu/fdinfo.h"
#include "gpu/options.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

// A client's counters at the previous scan.
struct clientState {
  std::array<uint64_t, kEngineClasses> cyc{};
  std::array<uint64_t, kEngineClasses> tot{};
};
// Keyed by card index << 32 | DRM client id.
using clientMap = std::unordered_map<uint64_t, clientState>;

using EngineLoads = std::array<double, kEngineClasses>;

struct ScanResult {
  std::vector<snapshot::Process> processes;
  int64_t denied = 0;
  bool haveTotals = false;          // false when procfs could not be listed
  std::vector<EngineLoads> totals;  // by card index: per-class load, at most 100 each
};

// Buffers that live from one scan to the next, so that scanning a descriptor allocates
// nothing once they have grown to the machine's size.
struct ScanScratch {
  // Whether procRoot's file system ends a listing with a batch that was not filled (dents.h),
  // found at the first scan.
  bool fillsBatchesKnown = false;
  bool fillsBatches = false;
  std::vector<char> dents;
  std::string names;                                 // entry names back to back
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // (offset, length) into names
  std::string driNames;
  std::vector<std::pair<uint32_t, uint32_t>> driSpans;
  std::string path;
  std::vector<char> fdinfoBuf;
  FdinfoParser parser;
  std::vector<uint64_t> procSeen;
  std::vector<uint64_t> seen;  // every client key of the scan, sorted before the pruning
};

ScanResult scanProcesses(const Options& opt, const std::vector<card>& cards, clientMap& clients,
                         ScanScratch& scratch);
// The same into out, refilling the storage of an earlier result, so that a warm scan
// allocates nothing. Descriptors of cards marked asleep are passed over without reading
// their fdinfo, and those cards' clients keep their previous readings.
void scanProcesses(const Options& opt, const std::vector<card>& cards, clientMap& clients,
                   ScanScratch& scratch, ScanResult& out);

// comm of the process, or "?".
std::string readComm(int procfd, std::string_view pid);
// The same into name, with path as scratch for the file name.
void readComm(int procfd, std::string_view pid, std::string& path, std::string& name);
bool anyBusy(const EngineLoads& pct);

}  // namespace voltrim::gpu
