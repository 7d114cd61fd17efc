// The records of one collection: cards and the processes that use them. Plain values,
// passed and returned by value; field names carry their units.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::snapshot {

using RawMap = std::map<std::string, std::string>;

// Where a card's energy went since the collector started, as collectors that split it keep
// the account (energy/): whole microjoules, so that the three parts add up to the total
// exactly. An estimate: see docs/energy.md.
struct EnergySplit {
  bool Known = false;           // the source keeps the account; without it every figure is 0
  uint64_t TotalUJ = 0;         // from the card's energy counter
  uint64_t IdleUJ = 0;          // what the card draws with nothing to do
  uint64_t ProcessesUJ = 0;     // given to processes, those that ended included
  uint64_t UnattributedUJ = 0;  // active energy no process could be given
  int64_t IdleMW = -1;          // the idle power in use: learned or set; -1 until learned
  int64_t Resets = 0;           // intervals left out: the counter went back or jumped

  bool operator==(const EnergySplit&) const = default;
};

// The energy given to one owner or user of processes over the session.
struct EnergyTotal {
  std::string Name;  // the owner text (owner.h) or the user; outside text, made safe to show
  uint64_t UJ = 0;

  bool operator==(const EnergyTotal&) const = default;
};

struct GPU {
  int64_t Index = 0;
  std::string Name;
  std::string PCI;
  std::string Link;
  std::string Status;
  double UtilPct = 0;
  double MediaPct = 0;
  int64_t PowerMW = 0;
  int64_t PkgPowerMW = 0;
  int64_t CapMW = 0;
  int64_t PeakMW = 0;
  uint64_t EnergyMWh = 0;
  int64_t FanRPM = 0;
  uint64_t VRAMUsedBytes = 0;
  uint64_t VRAMTotalBytes = 0;
  double VRAMPct = 0;
  bool VRAMKnown = false;
  int64_t LinkGen = 0;
  int64_t LinkWidth = 0;
  int64_t LinkGenMax = 0;
  int64_t LinkWidthMax = 0;
  bool Downtrained = false;
  int64_t PowerCritMW = 0;
  int64_t ClkGTMHz = 0;
  int64_t ClkGTReqMHz = 0;
  int64_t ClkGTMinMHz = 0;
  int64_t ClkGTMaxMHz = 0;
  int64_t ClkMediaMHz = 0;
  int64_t ClkMediaReqMHz = 0;
  int64_t ClkMediaMinMHz = 0;
  int64_t ClkMediaMaxMHz = 0;
  int64_t TempCoreMC = 0;
  bool TempCoreStale = false;
  int64_t TempVRAMMC = 0;
  int64_t TempMemctlMC = 0;
  int64_t TempPCIEMC = 0;
  bool TempPCIEStale = false;
  int64_t TempMaxMC = 0;
  int64_t GDDRMinMC = 0;
  int64_t GDDRAvgMC = 0;
  int64_t GDDRMaxMC = 0;
  int64_t GDDRHotCh = 0;
  int64_t GDDRHotMC = 0;
  std::vector<int64_t> GDDRChannels;
  bool GT0Awake = false;
  double Engine3DPct = 0;
  double EngineBLTPct = 0;
  double EngineCMPPct = 0;
  double EngineVIDPct = 0;
  double EngineENHPct = 0;
  std::string Throttle;
  std::vector<std::string> Reasons;
  RawMap Raw;
  EnergySplit Energy{};

  // Raw holds key with a value that is neither empty nor "na".
  bool Has(const std::string& key) const;
  // Either temperature may be old because the render GT is parked.
  bool Stale() const { return TempCoreStale || TempPCIEStale; }
  // Two readings of "throttled", apart on purpose: they differ on what a capture can hold
  // (Status "LIMITED", or Throttle "limited" beside Status "clear").
  // The record says so: Status is exactly "limited". The machine formats go by this alone; their
  // output is frozen, and other programs compare it with the probe's record for record.
  bool Limited() const;
  // Any sign of it: Throttle is exactly "limited", or Status is "limited" in any letter case.
  // The dashboard warns on this: a warning for a card only one of its two words calls limited
  // costs less than one missed.
  bool LimitedAnySign() const;
  // Name without its last word ("Intel Arc Pro B70" -> "Intel Arc Pro").
  std::string Family() const;

  bool operator==(const GPU&) const = default;
};

struct Process {
  int64_t PID = 0;
  int64_t GPUIndex = 0;
  uint64_t VRAMBytes = 0;
  double Engine3DPct = 0;
  double EngineBLTPct = 0;
  double EngineCMPPct = 0;
  double EngineVIDPct = 0;
  double EngineENHPct = 0;
  std::string Name;
  // Who runs it, read once per process life by the native collector; other sources leave
  // them unknown. Outside text, made safe wherever it is shown, as Name is. (Initialised, so
  // that a record made field by field need not name them.)
  int64_t UID = -1;         // the owner's user ID; -1 when unknown
  std::string User{};       // the owner's user name, or the UID in decimal without one; "" unknown
  std::string Cmdline{};    // the arguments joined by spaces (the first 4 KiB), else the Name
  std::string Unit{};       // the systemd unit: "ollama.service", "session-3.scope"; "" unknown
  std::string Container{};  // the container's ID, its first 12 hex digits; "" for none
  std::string PodUID{};     // the Kubernetes pod's UID; "" for none
  // When it started, in clock ticks since boot: with the PID, which process this is, so that
  // the dashboard signals only the process it listed. 0 when unknown.
  uint64_t StartTicks = 0;
  // Its share of its card's energy since the collector first saw it, in microjoules; -1 where
  // the source keeps no account.
  int64_t EnergyUJ = -1;

  bool operator==(const Process&) const = default;
};

struct Snapshot {
  std::string CollectorKind;
  std::string Source;
  std::string HeaderToken;
  std::string Format;
  std::string Version;
  int64_t Sample = 0;
  uint64_t TSUnixMS = 0;
  int64_t DeclaredN = 0;
  int64_t IntervalMS = 0;
  std::vector<GPU> GPUs;
  std::vector<Process> Processes;
  bool NoneVisible = false;
  int64_t DeniedPIDs = 0;
  RawMap Raw;
  std::vector<std::string> Errs;
  std::chrono::system_clock::time_point CollectedAt{};
  // The node name of the machine collected from; "" when unknown (a replayed or parsed record).
  std::string Host{};
  // The energy given to each owner and each user of processes since the collector started,
  // most first (the largest hundred); empty where the source keeps no account.
  std::vector<EnergyTotal> EnergyByOwner{};
  std::vector<EnergyTotal> EnergyByUser{};

  bool operator==(const Snapshot&) const = default;
};

// The header word every plain record starts with.
inline constexpr const char* kHeaderToken = "zentrel";

// The two throttle words of Status and Throttle.
inline constexpr std::string_view kStatusLimited = "limited";
inline constexpr std::string_view kStatusClear = "clear";

inline bool GPU::Limited() const { return Status == kStatusLimited; }

// The five engine classes, in the order every format lists them: the short label, the v2 key
// and the field of a card and of a process. One table, so readers and writers cannot drift
// apart.
struct EngineField {
  std::string_view Label;  // "3d"
  std::string_view Key;    // "engine_3d_pct"
  double GPU::*Card;
  double Process::*Proc;
};
inline constexpr EngineField kEngines[] = {
    {"3d", "engine_3d_pct", &GPU::Engine3DPct, &Process::Engine3DPct},
    {"blt", "engine_blt_pct", &GPU::EngineBLTPct, &Process::EngineBLTPct},
    {"cmp", "engine_cmp_pct", &GPU::EngineCMPPct, &Process::EngineCMPPct},
    {"vid", "engine_vid_pct", &GPU::EngineVIDPct, &Process::EngineVIDPct},
    {"enh", "engine_enh_pct", &GPU::EngineENHPct, &Process::EngineENHPct},
};

// The throttle reasons a card can report: the word the driver's reason text contains and the
// short label Reasons carries, in the order labels are listed.
struct ThrottleReason {
  std::string_view Pattern;  // "THERMAL"
  std::string_view Label;    // "THERM"
};
inline constexpr ThrottleReason kThrottleReasons[] = {
    {"PL1", "PL1"},
    {"PL2", "PL2"},
    {"PL4", "PL4"},
    {"THERMAL", "THERM"},
    {"RATL", "RATL"},
    {"VR_TDC", "VR_TDC"},
    {"VR_THERMALERT", "VR_HOT"},
    {"PROCHOT", "PROCHOT"},
};

}  // namespace voltrim::snapshot
