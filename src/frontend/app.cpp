#include "frontend/app.h"

#include <ctime>
#include <utility>

#include "base/text.h"
#include "frontend/refresh.h"

namespace voltrim::frontend {
namespace {

// Starts a collection unless enough are already under way.
term::Cmd startCollection(Model& m) {
  if (m.collecting >= kMaxCollections) return term::Cmd();
  m.collecting++;
  return collectCmd(m.coll, m.ctx);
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
  } else if (key == "+" || key == "=") {
    if (m.refresh - kRefreshStep >= kMinRefresh) m.refresh -= kRefreshStep;
  } else if (key == "-" || key == "_") {
    if (m.refresh + kRefreshStep <= kMaxKeyRefresh) m.refresh += kRefreshStep;
  } else if (key == "?") {
    m.help = !m.help;
  } else if (key == "esc") {
    m.help = false;
  }
  return term::Cmd();
}

void onSnapshot(Model& m, snapshot::Snapshot snap) {
  if (m.collecting > 0) m.collecting--;
  m.snap = std::move(snap);
  m.state = deriveState(m.snap);
  trackPeaks(m);
  if (m.snap.CollectedAt != std::chrono::system_clock::time_point{}) {
    m.last = stampNow(m.snap.CollectedAt);
  }
}

}  // namespace

Model New(std::shared_ptr<collect::Collector> coll, const base::GetenvFunc& getenv) {
  Model m;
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
    if (g.Throttle == "limited" || base::EqualFoldASCII(g.Status, "limited")) return "degraded";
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

}  // namespace voltrim::frontend
