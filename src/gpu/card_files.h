// The live files of one card, as full paths built once at discovery so that a sample builds
// none, and which of the throttle files the card's driver publishes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voltrim::gpu {

// One per-reason throttle file (reason_pl1, reason_thermal, ...) and the labels its name
// stands for, as a bit set over the throttle table.
struct ReasonFile {
  std::string path;
  uint32_t labels = 0;
};

// Recent drivers write the active reasons into one file; earlier ones publish status and one
// 0-or-1 file per reason beside it. Only the files found at discovery are read.
struct ThrottleFiles {
  std::string reasons;  // empty when the card has no such file
  std::string status;   // empty when absent
  std::vector<ReasonFile> perReason;
};

// The files a sample reads are named relative to the card's PCI directory (devReal), which a
// sample opens once to read them all (an absolute path where one lies outside it), so that
// the kernel walks a short path for each.
struct CardFiles {
  std::string idleStatus, residencyGT, residencyMedia;
  std::string actGT, curGT, actMedia, curMedia;
  // Empty without an xe hwmon directory, or for a sensor the card does not label.
  std::string energyCard, energyPkg;
  std::string tempPkg, tempVram, tempMctrl, tempPcie;
  std::vector<std::string> tempCh;  // per GDDR channel; empty where it has no sensor
  ThrottleFiles throttle;
  // Absolute paths of files read apart from a sample: the fan (fans.h), empty without an xe
  // hwmon directory, and the PCI device's runtime power state, whose reading does not wake
  // the card.
  std::string fan, runtimeStatus;
  // The card's nodes as descriptors of its clients name them: /dev/dri/cardN, renderDN.
  std::string primaryNode, renderNode;
  // The DRM core's list of the card's clients, under debugfs: readable by root only.
  std::string clientsList;
};

}  // namespace voltrim::gpu
