// The record each dashboard frame is drawn from.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "snapshot/snapshot.h"
#include "telvaros-tui-kit/theme/theme.h"

namespace voltrim::frontend {

using tuikit::theme::Color;
using tuikit::theme::Theme;

// Running peak per card index: milliwatts or millidegrees Celsius.
using PeakMap = std::map<int64_t, int64_t>;

// Everything one frame shows, as values: two equal inputs draw the same screen, so the
// running dashboard keeps the last one drawn and builds a screen only for a different one.
struct viewInput {
  int width = 80;
  int height = 0;  // 0 while the terminal size is not yet known
  bool help = false;
  snapshot::Snapshot snap;
  std::string state;
  std::string last = "—";
  std::string kind;
  bool paused = false;
  std::chrono::nanoseconds refresh{0};
  PeakMap peakPwr;
  PeakMap peakTmp;
  tuikit::theme::Theme theme = tuikit::theme::Default();

  bool operator==(const viewInput&) const = default;
};

}  // namespace voltrim::frontend
