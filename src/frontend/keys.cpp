#include "frontend/keys.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/commands.h"
#include "frontend/fleet_model.h"
#include "frontend/gpu_block.h"
#include "frontend/process_table.h"
#include "frontend/refresh.h"
#include "frontend/render.h"
#include "frontend/table_keys.h"

namespace voltrim::frontend {
namespace {

// Tab: every card, then each card index in the snapshot's order, then every card again;
// shift+tab the other way. Cards that share an index (a replayed capture can hold them) are
// shown together and are one stop. A focused card the snapshot no longer has counts as every
// card.
void cycleFocus(Model& m, bool forward) {
  const std::vector<int64_t> stops = focusStops(m.shown.snap);
  const auto n = static_cast<int64_t>(stops.size());
  int64_t at = -1;  // -1: every card
  if (m.focus) {
    const auto it = std::find(stops.begin(), stops.end(), *m.focus);
    if (it != stops.end()) at = it - stops.begin();
  }
  int64_t next = forward ? at + 1 : (at < 0 ? n - 1 : at - 1);
  if (next >= n) next = -1;
  m.focus.reset();
  if (next >= 0) m.focus = stops[static_cast<size_t>(next)];
  showFocus(m);
}

// How a scrolling key moves the body: by lines, by pages, or to the top (-1) or bottom (1).
struct ScrollMove {
  int lines = 0, pages = 0, end = 0;
};

std::optional<ScrollMove> scrollMoveOf(const std::string& key) {
  if (key == "up" || key == "k") return ScrollMove{.lines = -1};
  if (key == "down" || key == "j") return ScrollMove{.lines = 1};
  if (key == "pgup") return ScrollMove{.pages = -1};
  if (key == "pgdown") return ScrollMove{.pages = 1};
  if (key == "home") return ScrollMove{.end = -1};
  if (key == "end") return ScrollMove{.end = 1};
  return std::nullopt;
}

// Kept within the body as drawn now, so that a key after the body shrank moves at once.
void scroll(viewInput& s, const ScrollMove& move) {
  const ScrollRange r = scrollRange(s);
  int64_t to = std::min(s.scroll, r.max) + move.lines + int64_t{move.pages} * r.page;
  if (move.end != 0) to = move.end < 0 ? 0 : r.max;
  s.scroll = static_cast<int>(std::clamp<int64_t>(to, 0, r.max));
}

// The keys of the views beyond the card panels.
void viewKey(Model& m, const std::string& key) {
  viewInput& s = m.shown;
  if (key == "f" || key == "g" || key == "e") {
    const ViewMode mode = key == "f"   ? ViewMode::Fleet
                          : key == "g" ? ViewMode::Graphs
                                       : ViewMode::Energy;
    s.view = s.view == mode ? ViewMode::Cards : mode;
    s.scroll = 0;
    s.selected.reset();  // another body: the keys scroll it
  } else if (key == "tab" || key == "shift+tab") {
    cycleFocus(m, key == "tab");
    s.scroll = 0;
    settleSelection(s);
  } else if (key == "s") {
    s.sort = nextSort(s.sort);
    settleSelection(s);
  } else if (const auto move = scrollMoveOf(key)) {
    scroll(s, *move);
  }
}

}  // namespace

term::Cmd onKey(Model& m, const std::string& key) {
  viewInput& s = m.shown;
  if (key == "ctrl+c") return term::Cmd::Quit();
  // A question takes the next key as its answer, whatever it is; only y sends anything.
  if (m.confirming) {
    answerKill(m, key);
    return term::Cmd();
  }
  s.note.reset();  // a note lasts until the next key
  if (filterKey(s, key)) return term::Cmd();
  if (key == "q") return term::Cmd::Quit();
  if (key == "p") {
    s.paused = !s.paused;
    return s.paused ? term::Cmd() : startCollection(m);
  }
  if (key == "r") {
    s.peakPwr.clear();
    s.peakTmp.clear();
    trackPeaks(m);
    s.history = History{};
    recordHistory(s.history, s.snap);
  } else if (key == "+" || key == "=") {
    if (s.refresh - kRefreshStep >= kMinRefresh) s.refresh -= kRefreshStep;
  } else if (key == "-" || key == "_") {
    // Written so that an interval near the largest one the environment can give cannot wrap.
    if (s.refresh <= kMaxKeyRefresh - kRefreshStep) s.refresh += kRefreshStep;
  } else if (key == "?") {
    s.help = !s.help;
  } else if (key == "esc") {
    // The help overlay first, then the table's focus: back to scrolling.
    if (s.help) {
      s.help = false;
    } else {
      s.selected.reset();
    }
  } else if (auto fleet = fleetKey(m, key)) {
    return std::move(*fleet);
  } else if (!tableKey(m, key)) {
    viewKey(m, key);
  }
  return term::Cmd();
}

}  // namespace voltrim::frontend
