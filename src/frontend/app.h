// The interactive dashboard: its model, messages and commands, and the loop that runs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/env.h"
#include "base/error.h"
#include "collect/collector.h"
#include "frontend/view.h"
#include "snapshot/snapshot.h"
#include "telvaros-tui-kit/theme/theme.h"
#include "term/runtime/cmd.h"
#include "term/runtime/msg.h"
#include "term/runtime/program.h"

namespace voltrim::frontend {

// The time stamp shown before the first snapshot.
inline constexpr const char* kNoTime = "\u2014";

// Collections started and not yet returned: the one running and at most one waiting for the
// collector behind it. A slow source must not pile up threads.
inline constexpr int kMaxCollections = 2;

struct Model {
  int width = 80;
  int height = 24;
  bool help = false;
  tuikit::theme::Theme theme = tuikit::theme::Default();
  std::shared_ptr<collect::Collector> coll;  // shared with the collections under way
  std::string kind;
  std::chrono::nanoseconds refresh{0};
  bool paused = false;
  snapshot::Snapshot snap;
  std::string state;
  std::string last = kNoTime;
  std::map<int64_t, int64_t> peakPwr;  // card index -> milliwatts
  std::map<int64_t, int64_t> peakTmp;  // card index -> millidegrees Celsius
  ViewMode view = ViewMode::Cards;
  std::optional<int64_t> focus;  // the index of the card shown alone; none: every card
  SortOrder sort = SortOrder::VRAM;
  int scroll = 0;      // body lines scrolled past
  History history;     // each card's recent samples, reset with the peaks
  int collecting = 0;  // collections started whose snapshot has not come back
  base::Context ctx;   // the collections' context, cancelled at quit
};

// The timer's message.
struct tickMsg {};
// The result of one collection.
struct snapMsg {
  snapshot::Snapshot snap;
};

// The message of a terminal that cannot show the dashboard (TERM=dumb), else none.
base::Error CheckTerminal(const base::GetenvFunc& getenv);

// The initial model for a collector; the refresh interval comes from getenv, and with
// NO_COLOR set and not empty the theme has no colours.
Model New(std::shared_ptr<collect::Collector> coll, const base::GetenvFunc& getenv = base::Getenv);
// The first collection and the timer.
term::Cmd Init(Model& m);
std::pair<Model, term::Cmd> Update(Model m, const term::Msg& msg);
// Everything the screen shows of the model, taken by value.
viewInput viewInputOf(const Model& m);
// The same into in, reusing the storage it holds (the running dashboard does this for every
// message).
void assignViewInput(viewInput& in, const Model& m);
// The screen for the model on the alternate screen, over the theme's background.
term::View View(const Model& m);

// The screen of a running dashboard, built again only when something it shows has changed:
// most messages (the timer's tick, a key that does nothing) change nothing on it, and
// building a screen costs more than everything else a refresh does.
class Screen {
 public:
  const term::View& Of(const Model& m);

 private:
  std::optional<viewInput> drawn_;  // the input the view was built from
  viewInput next_;                  // the input of the model asked about
  term::View view_;
};

// One collection in the background; a failure's message is appended to the snapshot's Errs.
term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx);
// One tickMsg after d.
term::Cmd tickCmd(std::chrono::nanoseconds d);
// Raises the running peaks to the values of m.snap.
void trackPeaks(Model& m);
// "unavailable", "degraded" or "live".
std::string deriveState(const snapshot::Snapshot& s);
// The local time of day as HH:MM:SS.
std::string stampNow(std::chrono::system_clock::time_point t);

// Runs the dashboard on the collector VOLTRIM_COLLECTOR names until the user quits. A
// termination signal ends the process by that signal once the terminal is given back.
base::Error Run();
// The same on the given collector.
base::Error RunWith(std::shared_ptr<collect::Collector> coll);
// One frame of the dashboard after one collection, for a terminal of width × height.
std::string Once(const std::shared_ptr<collect::Collector>& coll, int width, int height);

}  // namespace voltrim::frontend
