#include "frontend/app.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "frontend/gpu_block.h"
#include "frontend/process_table.h"
#include "frontend/refresh.h"
#include "frontend/render.h"
#include "term/runtime/terminal.h"

namespace voltrim::frontend {
namespace {

// How long a quit waits for cancelled collections to wind down (a probe child to be killed)
// after the terminal is already given back. A collection stuck in the kernel is not waited for.
constexpr auto kQuitGrace = std::chrono::milliseconds(200);

// Starts a collection unless enough are already under way.
term::Cmd startCollection(Model& m) {
  if (m.collecting >= kMaxCollections) return term::Cmd();
  m.collecting++;
  return collectCmd(m.coll, m.ctx);
}

// Tab: every card, then each card index in the snapshot's order, then every card again;
// shift+tab the other way. Cards that share an index (a replayed capture can hold them) are
// shown together and are one stop. A focused card the snapshot no longer has counts as every
// card.
void cycleFocus(Model& m, bool forward) {
  std::vector<int64_t> stops;
  for (const auto& g : m.snap.GPUs) {
    if (std::find(stops.begin(), stops.end(), g.Index) == stops.end()) stops.push_back(g.Index);
  }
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
void scroll(Model& m, const ScrollMove& move) {
  const ScrollRange r = scrollRange(viewInputOf(m));
  int64_t to = std::min(m.scroll, r.max) + move.lines + int64_t{move.pages} * r.page;
  if (move.end != 0) to = move.end < 0 ? 0 : r.max;
  m.scroll = static_cast<int>(std::clamp<int64_t>(to, 0, r.max));
}

// The keys of the views beyond the card panels.
void viewKey(Model& m, const std::string& key) {
  if (key == "f" || key == "g") {
    const ViewMode mode = key == "f" ? ViewMode::Fleet : ViewMode::Graphs;
    m.view = m.view == mode ? ViewMode::Cards : mode;
    m.scroll = 0;
  } else if (key == "tab" || key == "shift+tab") {
    cycleFocus(m, key == "tab");
    m.scroll = 0;
  } else if (key == "s") {
    m.sort = nextSort(m.sort);
  } else if (const auto move = scrollMoveOf(key)) {
    scroll(m, *move);
  }
}

term::Cmd onKey(Model& m, const std::string& key) {
  if (key == "q" || key == "ctrl+c") return term::Cmd::Quit();
  if (key == "p") {
    m.paused = !m.paused;
    return m.paused ? term::Cmd() : startCollection(m);
  }
  if (key == "r") {
    m.peakPwr.clear();
    m.peakTmp.clear();
    trackPeaks(m);
    m.history = History{};
    recordHistory(m.history, m.snap);
  } else if (key == "+" || key == "=") {
    if (m.refresh - kRefreshStep >= kMinRefresh) m.refresh -= kRefreshStep;
  } else if (key == "-" || key == "_") {
    // Written so that an interval near the largest one the environment can give cannot wrap.
    if (m.refresh <= kMaxKeyRefresh - kRefreshStep) m.refresh += kRefreshStep;
  } else if (key == "?") {
    m.help = !m.help;
  } else if (key == "esc") {
    m.help = false;
  } else {
    viewKey(m, key);
  }
  return term::Cmd();
}

void onSnapshot(Model& m, snapshot::Snapshot snap) {
  if (m.collecting > 0) m.collecting--;
  m.snap = std::move(snap);
  m.state = deriveState(m.snap);
  trackPeaks(m);
  recordHistory(m.history, m.snap);
  if (m.snap.CollectedAt != std::chrono::system_clock::time_point{}) {
    m.last = stampNow(m.snap.CollectedAt);
  }
}

}  // namespace

base::Error CheckTerminal(const base::GetenvFunc& getenv) {
  if (getenv && getenv("TERM") == "dumb") {
    return base::Error::New("the terminal (TERM=dumb) cannot show the dashboard; use --plain");
  }
  return base::Error();
}

Model New(std::shared_ptr<collect::Collector> coll, const base::GetenvFunc& getenv) {
  Model m;
  // NO_COLOR (no-color.org): a palette without colours draws only attributes.
  if (getenv && !getenv("NO_COLOR").empty()) m.theme = Theme{};
  m.kind = coll ? coll->Kind() : "";
  m.coll = std::move(coll);
  m.refresh = resolveRefresh(getenv);
  return m;
}

term::Cmd Init(Model& m) { return term::Cmd::Batch({startCollection(m), tickCmd(m.refresh)}); }

std::pair<Model, term::Cmd> Update(Model m, const term::Msg& msg) {
  term::Cmd cmd;
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.width = size->Width;
    m.height = size->Height;
  } else if (const auto* snap = std::any_cast<snapMsg>(&msg)) {
    onSnapshot(m, snap->snap);
  } else if (std::any_cast<tickMsg>(&msg)) {
    // The timer keeps going while paused or while the source is still busy.
    term::Cmd collect = m.paused ? term::Cmd() : startCollection(m);
    cmd = collect ? term::Cmd::Batch({std::move(collect), tickCmd(m.refresh)}) : tickCmd(m.refresh);
  } else if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    cmd = onKey(m, key->Key);
  }
  return {std::move(m), std::move(cmd)};
}

namespace {

std::string hexOf(const tuikit::theme::Color& c) {
  if (!c.Set) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

// The focus when the snapshot has that card.
std::optional<int64_t> focusShown(const Model& m) {
  for (const auto& g : m.snap.GPUs) {
    if (m.focus && g.Index == *m.focus) return m.focus;
  }
  return std::nullopt;
}

term::View viewOf(const viewInput& in) {
  return term::View{render(in), true, hexOf(in.theme.Background)};
}

}  // namespace

void assignViewInput(viewInput& in, const Model& m) {
  // The two large parts are assigned into the storage in holds already.
  snapshot::Snapshot snap = std::move(in.snap);
  snap = m.snap;
  History history = std::move(in.history);
  if (m.view == ViewMode::Cards) {
    history.Cards.clear();  // not drawn
  } else {
    history = m.history;
  }
  in = viewInput{.width = m.width < 1 ? 80 : m.width,
                 .height = m.height,
                 .help = m.help,
                 .snap = std::move(snap),
                 .state = m.state,
                 .last = m.last,
                 .kind = m.kind,
                 .paused = m.paused,
                 .refresh = m.refresh,
                 .peakPwr = m.peakPwr,
                 .peakTmp = m.peakTmp,
                 .theme = m.theme,
                 .view = m.view,
                 .focus = focusShown(m),
                 .sort = m.sort,
                 .scroll = m.scroll,
                 .history = std::move(history)};
}

viewInput viewInputOf(const Model& m) {
  viewInput in;
  assignViewInput(in, m);
  return in;
}

term::View View(const Model& m) { return viewOf(viewInputOf(m)); }

const term::View& Screen::Of(const Model& m) {
  assignViewInput(next_, m);
  if (!drawn_ || *drawn_ != next_) {
    view_ = viewOf(next_);
    if (drawn_) {
      std::swap(*drawn_, next_);  // the old input's storage takes the next one
    } else {
      drawn_ = next_;
    }
  }
  return view_;
}

term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx) {
  return term::Cmd::Run([coll = std::move(coll), ctx = std::move(ctx)]() -> term::Msg {
    auto [snap, err] = coll->Collect(ctx);
    if (err) snap.Errs.push_back(err.Message());
    return snapMsg{std::move(snap)};
  });
}

term::Cmd tickCmd(std::chrono::nanoseconds d) {
  return term::Cmd::After(d, [] { return term::Msg(tickMsg{}); });
}

namespace {

// A missing entry counts as 0, so a value of 0 or below never makes one.
void raise(std::map<int64_t, int64_t>& peaks, int64_t index, int64_t value) {
  const auto it = peaks.find(index);
  if (value > (it == peaks.end() ? 0 : it->second)) peaks[index] = value;
}

}  // namespace

void trackPeaks(Model& m) {
  for (const auto& g : m.snap.GPUs) {
    raise(m.peakPwr, g.Index, g.PowerMW);
    raise(m.peakTmp, g.Index, g.TempMaxMC);
  }
}

std::string deriveState(const snapshot::Snapshot& s) {
  if (s.GPUs.empty()) return "unavailable";
  if (!s.Errs.empty()) return "degraded";
  for (const auto& g : s.GPUs) {
    if (g.LimitedAnySign()) return "degraded";
  }
  return "live";
}

std::string stampNow(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

base::Error Run() {
  if (base::Error err = CheckTerminal(base::Getenv)) return err;
  auto [coll, err] = collect::Select(base::Getenv(collect::kCollectorVar));
  if (err) return err;
  return RunWith(std::shared_ptr<collect::Collector>(std::move(coll)));
}

base::Error RunWith(std::shared_ptr<collect::Collector> coll) {
  if (base::Error err = CheckTerminal(base::Getenv)) return err;
  Model m = New(std::move(coll));
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  m.ctx = ctx;
  term::App app;
  app.Init = [&m] { return Init(m); };
  app.Update = [&m](const term::Msg& msg) {
    auto [next, cmd] = Update(std::move(m), msg);
    m = std::move(next);
    return cmd;
  };
  Screen screen;
  app.Draw = [&m, &screen] { return screen.Of(m); };
  term::Program program(std::move(app));
  const term::Result r = program.Run();
  // Collections still under way stop: a probe collector kills its child.
  cancel();
  program.WaitCommands(kQuitGrace);
  if (r.Signal != 0) term::DieBySignal(r.Signal);
  if (!r.Err.empty()) return base::Error::New(r.Err);
  return base::Error();
}

std::string Once(const std::shared_ptr<collect::Collector>& coll, int width, int height) {
  Model m = New(coll);
  m = Update(std::move(m), term::WindowSizeMsg{width, height}).first;
  // Collected before the call: a by-value argument may be moved from m before m.ctx is read.
  const term::Msg collected = collectCmd(coll, m.ctx).func()();
  m = Update(std::move(m), collected).first;
  return View(m).Content + "\n";
}

}  // namespace voltrim::frontend
