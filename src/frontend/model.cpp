#include "frontend/model.h"

#include <ctime>
#include <map>
#include <utility>

#include "base/text.h"
#include "frontend/process_table.h"
#include "frontend/refresh.h"

namespace voltrim::frontend {
namespace {

// A missing entry counts as 0, so a value of 0 or below never makes one.
void raise(PeakMap& peaks, int64_t index, int64_t value) {
  const auto it = peaks.find(index);
  if (value > (it == peaks.end() ? 0 : it->second)) peaks[index] = value;
}

}  // namespace

Model New(std::shared_ptr<collect::Collector> coll, const base::GetenvFunc& getenv,
          std::string source) {
  Model m;
  m.shown.source = std::move(source);
  m.shown.height = 24;  // until the terminal reports its size, as the width's 80
  // NO_COLOR (no-color.org): a palette without colours draws only attributes.
  if (getenv && !getenv("NO_COLOR").empty()) m.shown.theme = Theme{};
  m.shown.kind = coll ? coll->Kind() : "";
  m.coll = std::move(coll);
  m.shown.refresh = resolveRefresh(getenv);
  m.shown.readOnly = getenv && ReadOnlyRequested(getenv(kReadOnlyVar));
  return m;
}

bool ReadOnlyRequested(std::string_view value) {
  const std::string v = base::ToLower(base::TrimSpace(value));
  return !v.empty() && v != "0" && v != "false" && v != "no";
}

void takeSnapshot(Model& m, snapshot::Snapshot snap) {
  if (m.collecting > 0) m.collecting--;
  viewInput& s = m.shown;
  s.snap = std::move(snap);
  s.state = deriveState(s.snap);
  trackPeaks(m);
  recordHistory(s.history, s.snap);
  showFocus(m);
  settleSelection(s);
  if (!s.readOnly) {
    // The process a question is about keeps its handle, listed or not, until it is answered.
    std::optional<std::pair<int64_t, uint64_t>> asked;
    if (m.confirming) asked = {m.confirming->PID, m.confirming->StartTicks};
    m.pidfds.Sync(s.snap.Processes, asked);
  }
  if (s.snap.CollectedAt != std::chrono::system_clock::time_point{}) {
    s.last = stampNow(s.snap.CollectedAt);
  }
}

void showFocus(Model& m) {
  m.shown.focus.reset();
  for (const auto& g : m.shown.snap.GPUs) {
    if (m.focus && g.Index == *m.focus) m.shown.focus = m.focus;
  }
}

void trackPeaks(Model& m) {
  for (const auto& g : m.shown.snap.GPUs) {
    raise(m.shown.peakPwr, g.Index, g.PowerMW);
    raise(m.shown.peakTmp, g.Index, g.TempMaxMC);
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

}  // namespace voltrim::frontend
