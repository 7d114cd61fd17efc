// A fleet of hosts as a Prometheus server knows it: one snapshot per host, in the records the
// local dashboard draws, with how fresh each host is; and each card's recent past. The client
// of the server (remote) makes them and the dashboard (frontend) draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

struct Host {
  // The instance label as the server has it: outside text, made safe before it is drawn.
  std::string Instance;
  // Its cards by index and its processes by PID, from the newest samples. Source is the
  // instance, TSUnixMS the newest sample's time, IntervalMS the scrape interval, CollectedAt
  // the time the data was taken on the host. Empty for a missing host.
  Snapshot Snap;
  int64_t AgeMS = 0;       // how old its data is at the fleet's time
  int64_t IntervalMS = 0;  // how often it is scraped, as its samples show; 0 when unknown
  bool Stale = false;      // its data is older than two scrape intervals (remote/timing.h)
  bool Missing = false;    // seen within the window, gone now; AgeMS is since it was last seen

  bool operator==(const Host&) const = default;
};

struct Fleet {
  int64_t AtMS = 0;         // the server's time of the answers, milliseconds since the epoch
  std::vector<Host> Hosts;  // ordered by instance
  // Things to show on the status line although the answers were good: the warnings of a
  // partial answer, samples left out. Made safe to print.
  std::vector<std::string> Notes;

  bool operator==(const Fleet&) const = default;
};

// One card's readings at one time: the fields the dashboard's charts keep per sample.
struct HistoryPoint {
  int64_t AtMS = 0;
  float UtilPct = 0;
  float PowerMW = 0;
  float TempMC = 0;   // the hottest sensor
  float VRAMPct = 0;  // below 0: no VRAM reading

  bool operator==(const HistoryPoint&) const = default;
};

struct CardPoints {
  std::string Instance;
  int64_t Index = 0;
  std::vector<HistoryPoint> Points;  // oldest first, one per step with a reading

  bool operator==(const CardPoints&) const = default;
};

struct FleetHistory {
  int64_t FromMS = 0;
  int64_t ToMS = 0;
  int64_t StepMS = 0;
  std::vector<CardPoints> Cards;  // ordered by instance, then index
  std::vector<std::string> Notes;

  bool operator==(const FleetHistory&) const = default;
};

}  // namespace voltrim::snapshot
