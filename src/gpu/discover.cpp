#include "gpu/discover.h"

#include <limits.h>
#include <stdlib.h>

#include <optional>
#include <utility>

#include "base/path.h"
#include "base/text.h"
#include "gpu/read.h"

namespace voltrim::gpu {
namespace {

// Boards have at most 16 GDDR channels and hwmon at most 63 probed sensors; a channel
// number beyond this is a corrupt label, and honouring it would size the channel list
// from garbage.
constexpr int64_t kMaxVramChannels = 64;
constexpr int kMaxTempSensor = 63;

bool isHex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int64_t readInt64Or0(const std::string& path) { return readInt64(path).value_or(0); }

std::optional<std::string> slotNameIn(const std::string& uevent) {
  auto text = readTrim(uevent);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  constexpr std::string_view kKey = "PCI_SLOT_NAME=";
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = base::TrimSpace(rest.substr(0, nl));
    if (line.substr(0, kKey.size()) == kKey) {
      return std::string(base::TrimSpace(line.substr(kKey.size())));
    }
    if (nl == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(nl + 1);
  }
}

// Takes one link on the chain as the host link, with its maximum limited by the parent's.
void takeLink(card& c, const std::string& p, double speed, int64_t width) {
  c.genCur = speedToGen(speed);
  c.widthCur = width;
  c.genMax = c.genCur;
  if (auto max = readTrim(base::JoinPath(p, "max_link_speed")))
    c.genMax = speedToGen(parseLinkSpeed(*max));
  if (auto w = readInt64(base::JoinPath(p, "max_link_width"))) c.widthMax = *w;
  const std::string q = base::DirName(p);
  auto parentMax = readTrim(base::JoinPath(q, "max_link_speed"));
  if (!parentMax) return;
  int64_t g = speedToGen(parseLinkSpeed(*parentMax));
  if (g < c.genMax) c.genMax = g;
  auto pw = readInt64(base::JoinPath(q, "max_link_width"));
  if (pw && *pw > 0 && *pw < c.widthMax) c.widthMax = *pw;
}

}  // namespace

bool isCardName(std::string_view name) {
  if (name.size() <= 4 || name.substr(0, 4) != "card") return false;
  for (char ch : name.substr(4)) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

bool isBDF(std::string_view name) {
  if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11}) {
    if (!isHex(name[i])) return false;
  }
  return true;
}

std::vector<card> discover(const Options& opt) {
  std::vector<card> cards;
  const std::string classDir = base::JoinPath(opt.sysRoot(), "class/drm");
  auto names = listDir(classDir);
  if (!names) return cards;
  for (const std::string& name : *names) {
    if (!isCardName(name)) continue;
    const std::string drmPath = base::JoinPath(classDir, name);
    const std::string dev = base::JoinPath(drmPath, "device");
    if (!isB70(dev)) continue;
    card c;
    c.idx = static_cast<int64_t>(cards.size());
    c.drmPath = drmPath;
    c.devReal = resolveDir(dev);
    c.pci = readBDF(c.devReal, dev);
    findHostLink(c);
    findHwmon(c);
    mapTempSensors(c);
    findRenderNode(c);
    readStatic(c);
    findCardFiles(c);
    // Listed under the card node's minor, which is the number in its name.
    c.files.clientsList =
        base::JoinPath(opt.sysRoot(), "kernel/debug/dri", name.substr(4)) + "/clients";
    cards.push_back(std::move(c));
  }
  return cards;
}

bool isB70(const std::string& dev) {
  auto vendor = readTrim(base::JoinPath(dev, "vendor"));
  auto device = readTrim(base::JoinPath(dev, "device"));
  return vendor && device && base::EqualFoldASCII(*vendor, "0x8086") &&
         base::EqualFoldASCII(*device, "0xe223");
}

std::string resolveDir(const std::string& path) {
  // realpath fails on a symbolic-link loop (ELOOP) as on any other fault.
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

std::string readBDF(const std::string& devReal, const std::string& dev) {
  for (const std::string& base : {devReal, dev}) {
    if (auto slot = slotNameIn(base::JoinPath(base, "uevent"))) return *slot;
  }
  const std::string last = base::BaseName(devReal);
  return isBDF(last) ? std::string(last) : "?";
}

void findHostLink(card& c) {
  double best = -1.0;
  for (std::string p = c.devReal; isBDF(base::BaseName(p)); p = base::DirName(p)) {
    auto cur = readTrim(base::JoinPath(p, "current_link_speed"));
    if (!cur) continue;
    const double speed = parseLinkSpeed(*cur);
    const int64_t width = readInt64Or0(base::JoinPath(p, "current_link_width"));
    const double product = static_cast<double>(width) * speed;
    if (product > best) {  // strictly: among equals the link nearest the GPU stays
      takeLink(c, p, speed, width);
      best = product;
    }
  }
}

double parseLinkSpeed(std::string_view text) {
  auto fields = base::Fields(text);
  double v;
  bool range_error = false;
  if (fields.empty() || !base::ParseFloat64(fields[0], &v, &range_error) || range_error) return 0;
  return v;
}

int64_t speedToGen(double gts) {
  if (gts < 3) return 1;
  if (gts < 6) return 2;
  if (gts < 9) return 3;
  if (gts < 17) return 4;
  if (gts < 33) return 5;
  return 6;
}

void findHwmon(card& c) {
  const std::string dir = base::JoinPath(c.devReal, "hwmon");
  auto names = listDir(dir);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.rfind("hwmon", 0) != 0) continue;
    auto driver = readTrim(base::JoinPath(dir, name, "name"));
    if (driver && *driver == "xe") {
      c.hwmon = base::JoinPath(dir, name);
      return;
    }
  }
}

void mapTempSensors(card& c) {
  if (c.hwmon.empty()) return;
  std::vector<int64_t> channels;  // channel -> sensor, grown as labels appear
  constexpr std::string_view kChannel = "vram_ch_";
  for (int n = 1; n <= kMaxTempSensor; n++) {
    auto label = readTrim(base::JoinPath(c.hwmon, "temp" + std::to_string(n) + "_label"));
    if (!label) continue;
    if (*label == "pkg")
      c.sPkg = n;
    else if (*label == "vram")
      c.sVram = n;
    else if (*label == "mctrl")
      c.sMctrl = n;
    else if (*label == "pcie")
      c.sPcie = n;
    else if (label->rfind(kChannel, 0) == 0) {
      int64_t ch;
      if (!base::ParseInt64(std::string_view(*label).substr(kChannel.size()), &ch)) continue;
      if (ch < 0 || ch >= kMaxVramChannels) continue;
      if (static_cast<size_t>(ch) >= channels.size()) channels.resize(ch + 1, 0);
      channels[ch] = n;
    }
  }
  c.vramCh = std::move(channels);
}

void findRenderNode(card& c) {
  auto names = listDir(base::JoinPath(c.devReal, "drm"));
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.rfind("renderD", 0) == 0) {
      c.renderNode = "/dev/dri/" + name;
      return;
    }
  }
}

void readStatic(card& c) {
  if (!c.hwmon.empty()) {
    c.capUW = readInt64Or0(base::JoinPath(c.hwmon, "power1_cap"));
    c.critUW = readInt64Or0(base::JoinPath(c.hwmon, "power1_crit"));
  }
  c.gt0RP0 = readInt64Or0(base::JoinPath(c.devReal, "tile0/gt0/freq0/rp0_freq"));
  c.gt0RPN = readInt64Or0(base::JoinPath(c.devReal, "tile0/gt0/freq0/rpn_freq"));
  c.gt1RP0 = readInt64Or0(base::JoinPath(c.devReal, "tile0/gt1/freq0/rp0_freq"));
  c.gt1RPN = readInt64Or0(base::JoinPath(c.devReal, "tile0/gt1/freq0/rpn_freq"));
}

}  // namespace voltrim::gpu
