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

// Everything one frame shows. The View builds it from the model for every frame:
//
//   viewInput in{.width = m.width < 1 ? 80 : m.width, .height = m.height, .help = m.help,
//                .snap = m.snap, .state = m.state, .last = m.last, .kind = m.kind,
//                .paused = m.paused, .refresh = m.refresh, .peakPwr = &m.peakPwr,
//                .peakTmp = &m.peakTmp, .theme = m.theme};
//   std::string screen = render(in);
//
// The peak maps are the model's own, read through pointers and not copied; the input must
// not outlive the model it points into. A null map reads as empty.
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
  const PeakMap* peakPwr = nullptr;
  const PeakMap* peakTmp = nullptr;
  tuikit::theme::Theme theme = tuikit::theme::Default();
};

}  // namespace voltrim::frontend
