/*
 * Keeps a bounded ring of samples for each card and rebuilds the card list on every snapshot.
 * recordHistory takes the snapshot's first kHistoryCards cards and moves each one's ring out of
 * the old History by index. It pushes a sample from sampleOf, then replaces the old History whole,
 * so cards the snapshot lacks are dropped. SampleRing appends until full, then overwrites in
 * place, with head_ marking the oldest slot so At(0) is the oldest.
 */
#include "frontend/history.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace voltrim::frontend {
namespace {

// A percentage that is not a number reads as 0: a sample must equal itself.
float finite(double v) { return std::isnan(v) ? 0.0F : static_cast<float>(v); }

}  // namespace

void SampleRing::Push(const Sample& s) {
  if (buf_.size() < kHistorySamples) {
    if (buf_.capacity() == 0) buf_.reserve(kHistorySamples);
    buf_.push_back(s);
    return;
  }
  // Full: the oldest slot takes the sample and head_ advances, so with 600 held and head_ at 599
  // the write lands at 599 and head_ wraps to 0.
  buf_[head_] = s;
  head_ = (head_ + 1) % buf_.size();
}

bool SampleRing::operator==(const SampleRing& o) const {
  if (Size() != o.Size()) return false;
  if (head_ == o.head_) return buf_ == o.buf_;  // a copy: the same layout
  for (size_t i = 0; i < Size(); ++i) {
    if (!(At(i) == o.At(i))) return false;
  }
  return true;
}

const CardHistory* History::Of(int64_t index) const {
  for (const auto& c : Cards) {
    if (c.Index == index) return &c;
  }
  return nullptr;
}

Sample sampleOf(const snapshot::GPU& g, const snapshot::Snapshot& s) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(s.CollectedAt.time_since_epoch());
  return Sample{.atMS = ms.count(),
                .utilPct = finite(g.UtilPct),
                .powerMW = static_cast<float>(g.PowerMW),
                .tempMC = static_cast<float>(g.TempMaxMC),
                .vramPct = g.VRAMKnown ? finite(g.VRAMPct) : -1.0F};
}

void recordHistory(History& h, const snapshot::Snapshot& s) {
  const size_t n = std::min(s.GPUs.size(), kHistoryCards);
  std::vector<bool> taken(h.Cards.size(), false);
  History next;
  next.Cards.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const snapshot::GPU& g = s.GPUs[i];
    CardHistory card{.Index = g.Index, .Samples = {}};
    // The first ring of this index not yet taken: two cards that claim one index keep apart.
    for (size_t j = 0; j < h.Cards.size(); ++j) {
      if (!taken[j] && h.Cards[j].Index == g.Index) {
        taken[j] = true;
        card.Samples = std::move(h.Cards[j].Samples);
        break;
      }
    }
    card.Samples.Push(sampleOf(g, s));
    next.Cards.push_back(std::move(card));
  }
  h = std::move(next);
}

}  // namespace voltrim::frontend
