#include "remote/assemble.h"

#include <chrono>
#include <cmath>

#include "base/text.h"
#include "remote/note.h"

namespace voltrim::remote {

using base::Error;

namespace {

Error tooMany(const char* what, size_t limit) {
  return Error::New("the answer has more than " + std::to_string(limit) + " " + what +
                    ": narrow it with --match");
}

struct Fact {
  std::string_view name;
  double HostFacts::*field;
  bool time;  // seconds since the epoch, else a count
};
constexpr Fact kFacts[] = {
    {"newest", &HostFacts::newestS, true},     {"samples", &HostFacts::samples5m, false},
    {"first", &HostFacts::firstS, true},       {"seen", &HostFacts::seenS, true},
    {"mtime", &HostFacts::mtimeS, true},       {"mtime_first", &HostFacts::mtimeFirstS, true},
    {"changes", &HostFacts::changes5m, false},
};

// A time before 5000 AD, a count below a billion: what a server can say of a host. Anything
// else is no fact, and the arithmetic of ages stays far inside its range.
bool plausible(const Fact& f, double v) {
  return std::isfinite(v) && v >= 0 && v < (f.time ? 1e11 : 1e9);
}

// The process families: the VRAM and one engine's load.
Use applyProcess(snapshot::Process& p, std::string_view family, const Series& s, double v) {
  if (family == "b70_process_vram_bytes") return AsUint64(v, &p.VRAMBytes) ? Use::Taken : Use::Bad;
  if (family != "b70_process_engine_utilization_percent") return Use::Ignored;
  const std::string_view label = s.Label("engine");
  for (const auto& e : snapshot::kEngines) {
    if (label != e.Label) continue;
    if (!std::isfinite(v)) return Use::Bad;
    p.*e.Proc = v;
    return Use::Taken;
  }
  return Use::Ignored;
}

}  // namespace

std::pair<FleetBuilder::HostDraft*, Error> FleetBuilder::host(const Series& s) {
  const std::string_view instance = s.Label("instance");
  if (last_ != nullptr && instance == lastName_) return {last_, Error()};
  auto it = hosts_.find(instance);
  if (it == hosts_.end()) {
    if (hosts_.size() == kMaxHosts) return {nullptr, tooMany("hosts", kMaxHosts)};
    it = hosts_.emplace(std::string(instance), HostDraft{}).first;
  }
  lastName_ = it->first;
  last_ = &it->second;
  return {last_, Error()};
}

std::pair<CardDraft*, Error> FleetBuilder::card(const Series& s) {
  int64_t index = 0;
  if (!base::ParseInt64(s.Label("gpu"), &index)) return {nullptr, Error()};
  auto [h, err] = host(s);
  if (err) return {nullptr, err};
  h->answers = true;
  auto it = h->cards.find(index);
  if (it == h->cards.end()) {
    if (cards_ == kMaxCards) return {nullptr, tooMany("cards", kMaxCards)};
    cards_++;
    it = h->cards.emplace(index, CardDraft{}).first;
    it->second.g.Index = index;
  }
  return {&it->second, Error()};
}

bool FleetBuilder::value(const Series& s, double* v) {
  const Point& p = s.Points.front();
  if (!p.Number) {
    bad_++;
    return false;
  }
  *v = p.Value;
  return true;
}

Error FleetBuilder::AddCard(const Series& s) {
  auto [c, err] = card(s);
  if (err) return err;
  double v = 0;
  if (c == nullptr) {
    count(Use::Bad);
  } else if (value(s, &v)) {
    count(ApplyCardSample(*c, s.Label("__name__"), s, v));
  }
  return Error();
}

Error FleetBuilder::AddIdentity(const Series& s) {
  auto [c, err] = card(s);
  if (err) return err;
  if (c == nullptr) {
    count(Use::Bad);
    return Error();
  }
  c->g.PCI = s.Label("pci");
  c->g.Name = s.Label("name");
  double v = 0;
  if (value(s, &v)) count(ApplyCardSample(*c, "b70_gpu_power_cap_milliwatts", s, v));
  return Error();
}

Error FleetBuilder::AddProcess(const Series& s) {
  const std::string_view family = s.Label("__name__");
  auto [h, err] = host(s);
  if (err) return err;
  h->answers = true;
  double v = 0;
  if (!value(s, &v)) return Error();
  if (family == "b70_processes_denied") {
    count(AsInt64(v, &h->denied) ? Use::Taken : Use::Bad);
    return Error();
  }
  int64_t pid = 0, gpu = 0;
  if (!base::ParseInt64(s.Label("pid"), &pid) || !base::ParseInt64(s.Label("gpu"), &gpu)) {
    count(Use::Bad);
    return Error();
  }
  auto it = h->procs.find({pid, gpu});
  if (it == h->procs.end()) {
    if (procs_ == kMaxProcesses) return tooMany("processes", kMaxProcesses);
    procs_++;
    snapshot::Process p{.PID = pid, .GPUIndex = gpu, .Name = std::string(s.Label("name"))};
    it = h->procs.emplace(std::pair{pid, gpu}, std::move(p)).first;
  }
  count(applyProcess(it->second, family, s, v));
  return Error();
}

Error FleetBuilder::AddHostFact(const Series& s) {
  const std::string_view fact = s.Label(kFactLabel);
  for (const auto& f : kFacts) {
    if (fact != f.name) continue;
    auto [h, err] = host(s);
    if (err) return err;
    double v = 0;
    if (value(s, &v)) {
      if (plausible(f, v)) {
        h->facts.*f.field = v;
      } else {
        bad_++;
      }
    }
    if (f.field == &HostFacts::newestS) h->answers = true;
    return Error();
  }
  return Error();
}

Host FleetBuilder::finishHost(const std::string& instance, HostDraft& d, int64_t atMS) {
  const Timing t = TimingOf(d.facts, atMS);
  Host h;
  h.Instance = instance;
  h.AgeMS = t.AgeMS;
  h.IntervalMS = t.IntervalMS;
  h.Stale = t.Stale;
  h.Missing = !d.answers;
  snapshot::Snapshot& s = h.Snap;
  s.CollectorKind = kKind;
  s.Source = instance;
  s.TSUnixMS = t.DataMS > 0 ? static_cast<uint64_t>(t.DataMS) : 0;
  s.IntervalMS = t.IntervalMS;
  s.CollectedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(t.DataMS));
  if (h.Missing) return h;
  for (auto& [index, c] : d.cards) s.GPUs.push_back(FinishCard(std::move(c)));
  for (auto& [key, p] : d.procs) s.Processes.push_back(std::move(p));
  s.DeclaredN = static_cast<int64_t>(s.GPUs.size());
  s.NoneVisible = s.Processes.empty();
  s.DeniedPIDs = d.denied;
  return h;
}

Fleet FleetBuilder::Finish(int64_t atMS) {
  Fleet f;
  f.AtMS = atMS;
  for (auto& [instance, d] : hosts_) {
    // A host known only by its textfile has no voltrim series at all: not one of the fleet.
    if (!d.answers && !std::isfinite(d.facts.seenS)) continue;
    f.Hosts.push_back(finishHost(instance, d, atMS));
  }
  if (bad_ > 0) {
    f.Notes.push_back(LeftOutNote(bad_));
  }
  last_ = nullptr;
  hosts_.clear();
  return f;
}

}  // namespace voltrim::remote
