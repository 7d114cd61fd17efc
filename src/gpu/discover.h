// Finding the B70 cards in sysfs and reading what stays fixed while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/card_files.h"
#include "gpu/options.h"

namespace voltrim::gpu {

inline constexpr std::string_view kB70Name = "Intel Arc Pro B70";

// One discovered card. Everything above the previous readings is set once by discover.
struct card {
  int64_t idx = 0;
  std::string drmPath;
  std::string devReal;
  std::string hwmon;
  std::string pci = "?";
  std::string renderNode;
  int64_t genCur = 0;
  int64_t widthCur = 0;
  int64_t genMax = 0;
  int64_t widthMax = 0;
  int64_t capUW = 0;
  int64_t critUW = 0;
  int64_t gt0RP0 = 0;
  int64_t gt0RPN = 0;
  int64_t gt1RP0 = 0;
  int64_t gt1RPN = 0;
  int64_t sPkg = 0;
  int64_t sVram = 0;
  int64_t sMctrl = 0;
  int64_t sPcie = 0;
  std::vector<int64_t> vramCh;

  // Previous readings, rewritten by every sample. The *OK flags say whether the reading was
  // obtained, so an unreadable counter is not mistaken for a counter at 0.
  bool havePrev = false;
  int64_t prevTNS = 0;
  uint64_t prevEnergyCardUJ = 0;
  uint64_t prevEnergyPkgUJ = 0;
  uint64_t prevC6GT0MS = 0;
  uint64_t prevC6GT1MS = 0;
  bool prevEnergyCardOK = false;
  bool prevEnergyPkgOK = false;
  bool prevC6GT0OK = false;
  bool prevC6GT1OK = false;
  double peakW = 0;

  // Built by findCardFiles; a sample reads these paths and builds none.
  CardFiles files;
  // Runtime-suspended and to be left alone this round; set by the collector before sampling.
  bool asleep = false;
  std::string text;  // reused for every text a sample reads
};

// Every B70 card under sysRoot/class/drm, in ascending name order of the DRM directory.
std::vector<card> discover(const Options& opt);

bool isB70(const std::string& dev);
// The path with symbolic links resolved, or the path itself when that fails.
std::string resolveDir(const std::string& path);
std::string readBDF(const std::string& devReal, const std::string& dev);
void findHostLink(card& c);
void findHwmon(card& c);
void mapTempSensors(card& c);
void findRenderNode(card& c);
void readStatic(card& c);
// Builds c.files (and the fan reader) from the attributes found above.
void findCardFiles(card& c);
// The PCI device says it is runtime-suspended; false when that cannot be read.
bool suspended(card& c);
double parseLinkSpeed(std::string_view text);
int64_t speedToGen(double gts);

// "^card[0-9]+$"
bool isCardName(std::string_view name);
// "^[0-9a-fA-F]{4}:[0-9a-fA-F]{2}:[0-9a-fA-F]{2}\.[0-9a-fA-F]$"
bool isBDF(std::string_view name);

}  // namespace voltrim::gpu
