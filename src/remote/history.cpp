#include "remote/history.h"

#include <cmath>

#include "base/text.h"
#include "remote/assemble.h"
#include "remote/note.h"
#include "remote/queries.h"

namespace voltrim::remote {

using base::Error;

namespace {

using Field = float HistoryPoint::*;

// The point's field of a series' voltrim_field label, or none.
Field fieldOf(std::string_view name) {
  if (name == "util") return &HistoryPoint::UtilPct;
  if (name == "power") return &HistoryPoint::PowerMW;
  if (name == "temp") return &HistoryPoint::TempMC;
  if (name == "vram") return &HistoryPoint::VRAMPct;
  return nullptr;
}

}  // namespace

HistoryBuilder::HistoryBuilder(int64_t fromMS, int64_t stepMS, int steps)
    : from_(fromMS), step_(stepMS), steps_(steps) {}

HistoryBuilder::Draft& HistoryBuilder::draft(const Series& s, int64_t index) {
  auto key = std::pair{std::string(s.Label("instance")), index};
  auto it = cards_.find(key);
  if (it != cards_.end()) return it->second;
  Draft d;
  d.points.resize(steps_);
  d.has.resize(steps_, false);
  for (int k = 0; k < steps_; k++) {
    d.points[k].AtMS = from_ + k * step_;
    d.points[k].VRAMPct = -1;  // until a reading says otherwise
  }
  return cards_.emplace(std::move(key), std::move(d)).first->second;
}

Error HistoryBuilder::Add(const Series& s) {
  const Field field = fieldOf(s.Label(kFieldLabel));
  int64_t index = 0;
  if (field == nullptr || !base::ParseInt64(s.Label("gpu"), &index)) {
    bad_++;
    return Error();
  }
  if (cards_.size() == kMaxCards &&
      !cards_.contains(std::pair{std::string(s.Label("instance")), index})) {
    return Error::New("the answer has more than " + std::to_string(kMaxCards) +
                      " cards: narrow it with --match");
  }
  Draft& d = draft(s, index);
  for (const Point& p : s.Points) {
    // A range answer has its points on the steps asked for, and nowhere else.
    const int64_t k = (p.AtMS - from_) / step_;
    if (p.AtMS < from_ || (p.AtMS - from_) % step_ != 0 || k >= steps_ || !p.Number ||
        !std::isfinite(p.Value)) {
      bad_++;
      continue;
    }
    d.points[k].*field = static_cast<float>(p.Value);
    d.has[k] = true;
  }
  return Error();
}

FleetHistory HistoryBuilder::Finish() {
  FleetHistory h;
  h.FromMS = from_;
  h.ToMS = from_ + (steps_ - 1) * step_;
  h.StepMS = step_;
  for (auto& [key, d] : cards_) {
    CardPoints c;
    c.Instance = key.first;
    c.Index = key.second;
    for (int k = 0; k < steps_; k++) {
      if (d.has[k]) c.Points.push_back(d.points[k]);
    }
    h.Cards.push_back(std::move(c));
  }
  if (bad_ > 0) {
    h.Notes.push_back(LeftOutNote(bad_));
  }
  cards_.clear();
  return h;
}

}  // namespace voltrim::remote
