#include "gpu/card_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "base/path.h"
#include "gpu/discover.h"
#include "gpu/read.h"
#include "gpu/sample.h"

namespace voltrim::gpu {
namespace {

// The per-reason files of drivers without the single reasons file.
constexpr const char* kReasonFiles[] = {"reason_pl1",           "reason_pl2",     "reason_pl4",
                                        "reason_thermal",       "reason_prochot", "reason_ratl",
                                        "reason_vr_thermalert", "reason_vr_tdc"};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The path relative to the card's PCI directory when it lies inside it, as it is otherwise.
std::string inDevice(const card& c, const std::string& path) {
  const std::string prefix = c.devReal + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

std::string sensorPath(const card& c, int64_t sensor) {
  if (sensor == 0 || c.hwmon.empty()) return "";
  return inDevice(c, base::JoinPath(c.hwmon, "temp" + std::to_string(sensor) + "_input"));
}

ThrottleFiles findThrottleFiles(const card& c, const std::string& dir) {
  ThrottleFiles t;
  if (std::string p = base::JoinPath(dir, "reasons"); exists(p)) t.reasons = inDevice(c, p);
  if (std::string p = base::JoinPath(dir, "status"); exists(p)) t.status = inDevice(c, p);
  for (const char* name : kReasonFiles) {
    std::string p = base::JoinPath(dir, name);
    if (exists(p)) t.perReason.push_back({inDevice(c, p), throttleLabels(name)});
  }
  return t;
}

void findHwmonFiles(card& c, CardFiles& f) {
  if (c.hwmon.empty()) return;
  f.energyCard = inDevice(c, base::JoinPath(c.hwmon, "energy1_input"));
  f.energyPkg = inDevice(c, base::JoinPath(c.hwmon, "energy2_input"));
  f.fan = base::JoinPath(c.hwmon, "fan1_input");
  f.tempPkg = sensorPath(c, c.sPkg);
  f.tempVram = sensorPath(c, c.sVram);
  f.tempMctrl = sensorPath(c, c.sMctrl);
  f.tempPcie = sensorPath(c, c.sPcie);
}

}  // namespace

void findCardFiles(card& c) {
  CardFiles f;
  const auto dev = [&](const char* rel) { return inDevice(c, base::JoinPath(c.devReal, rel)); };
  f.idleStatus = dev("tile0/gt0/gtidle/idle_status");
  f.residencyGT = dev("tile0/gt0/gtidle/idle_residency_ms");
  f.residencyMedia = dev("tile0/gt1/gtidle/idle_residency_ms");
  f.actGT = dev("tile0/gt0/freq0/act_freq");
  f.curGT = dev("tile0/gt0/freq0/cur_freq");
  f.actMedia = dev("tile0/gt1/freq0/act_freq");
  f.curMedia = dev("tile0/gt1/freq0/cur_freq");
  f.throttle = findThrottleFiles(c, base::JoinPath(c.devReal, "tile0/gt0/freq0/throttle"));
  f.runtimeStatus = base::JoinPath(c.devReal, "power/runtime_status");
  findHwmonFiles(c, f);
  for (int64_t sensor : c.vramCh) f.tempCh.push_back(sensorPath(c, sensor));
  f.primaryNode = "/dev/dri/" + std::string(base::BaseName(c.drmPath));
  f.renderNode = c.renderNode;
  c.files = std::move(f);
}

bool suspended(card& c) {
  return readTrimInto(AT_FDCWD, c.files.runtimeStatus.c_str(), c.text) && c.text == "suspended";
}

}  // namespace voltrim::gpu
