// The native collector: discovers the B70 cards once, then samples them and their GPU
// clients on every Collect, keeping only what the next deltas need.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "gpu/options.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

struct card;         // discover.h
struct clientState;  // proc.h

// The sample instant, nanoseconds since the Unix epoch; replaceable by tests.
extern base::ClockFunc nowNS;

class Collector {
 public:
  explicit Collector(Options opt);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // One complete collection. Never fails: problems travel in the snapshot's Errs.
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx);

 private:
  Options opt;
  std::mutex mu;
  std::vector<card> cards;
  bool done = false;
  std::unordered_map<uint64_t, clientState> clients;
};

// Makes a collector; it touches no file until the first Collect.
std::unique_ptr<Collector> New(Options opt);

}  // namespace voltrim::gpu
