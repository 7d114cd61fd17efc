// The records of one collection: cards and the processes that use them. Plain values,
// passed and returned by value; field names carry their units.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace voltrim::snapshot {

using RawMap = std::map<std::string, std::string>;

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

  // Raw holds key with a value that is neither empty nor "na".
  bool Has(const std::string& key) const;
  // Either temperature may be old because the render GT is parked.
  bool Stale() const { return TempCoreStale || TempPCIEStale; }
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

  bool operator==(const Snapshot&) const = default;
};

// The header word every plain record starts with.
inline constexpr const char* kHeaderToken = "zentrel";

}  // namespace voltrim::snapshot
