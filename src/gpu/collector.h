// The native collector: discovers the B70 cards once, then samples them and their GPU
// clients on every Collect, keeping only what the next deltas need.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "energy/ledger.h"
#include "gpu/discover.h"
#include "gpu/fans.h"
#include "gpu/options.h"
#include "gpu/proc.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

inline constexpr const char* kNoCardMessage = "no Intel Arc Pro B70 found (native collector)";
inline constexpr const char* kCancelledMessage = "native collect cancelled";

class Collector {
 public:
  explicit Collector(Options opt);
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // One complete collection. Never fails: problems travel in the snapshot's Errs. Calls
  // from several threads run one after another.
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx);

 private:
  const Options opt;
  std::mutex mu;
  std::vector<card> cards;
  bool done = false;
  std::unique_ptr<Fans> fans;  // made with the cards
  ClientMap clients;
  ScanScratch scratch;  // the process scan's reusable buffers
  ScanResult scan;      // refilled by every scan
  energy::Ledger ledger;
  energy::Collection accounted;  // what each collection tells the ledger
};

// Makes a collector; it touches no file until the first Collect.
std::unique_ptr<Collector> New(Options opt);

}  // namespace voltrim::gpu
