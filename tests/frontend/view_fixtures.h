// Screens of the views beyond the card panels, on the simulated fleet at a fixed time.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/view.h"

namespace voltrim::frontend::testing {

// The time every fixture shows: 2026-12-14 15:09:03 UTC.
inline constexpr int64_t kSimTimeMS = 1797260943000;

// The simulated fleet of cards at kSimTimeMS, with a history of samples every 2 s up to it.
// The fleet and its history are made once per card count and sample count, and copied.
// Accounted: the probe's fleet, with its jobs and the energy account of all those samples.
viewInput simInput(int cards, int width, int height, ViewMode view, int samples = 300,
                   bool accounted = false);

// A golden screen of the views, described: its input is made only by the test that draws it,
// so registering the cases costs nothing.
struct ViewCase {
  std::string name;
  int cards = 0, width = 0, height = 0;
  ViewMode view = ViewMode::Cards;
  std::function<void(viewInput&)> adjust;  // focus, scroll, sort, theme; may be empty
  bool accounted = false;                  // the probe's fleet, with its energy account

  viewInput Input() const;
};
inline void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }
// The golden screens of the views: fleet and graphs with 1, 4 and 16 cards at 80x24 and
// 200x60, a focused card, a scrolled body, each order of the process table, NO_COLOR; the
// energy split in the fleet view and the energy view.
std::vector<ViewCase> viewCases();

}  // namespace voltrim::frontend::testing
