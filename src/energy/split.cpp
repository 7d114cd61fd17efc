#include "energy/split.h"

#include <algorithm>

namespace voltrim::energy {

uint64_t energyOf(int64_t powerMW, int64_t spanNS) {
  if (powerMW <= 0 || spanNS <= 0) return 0;
  // mW × ns = 1e-12 J = 1e-6 µJ; the product of two 63-bit numbers fits in 128 bits.
  const unsigned __int128 uj =
      static_cast<unsigned __int128>(powerMW) * static_cast<unsigned __int128>(spanNS) / 1'000'000;
  return uj > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(uj);
}

void apportion(uint64_t total, const std::vector<uint64_t>& weights,
               std::vector<uint64_t>& shares) {
  shares.assign(weights.size(), 0);
  unsigned __int128 sum = 0;
  for (uint64_t w : weights) sum += w;
  if (sum == 0) return;
  uint64_t given = 0;
  for (size_t i = 0; i < weights.size(); i++) {
    // total × weight < 2^128, and the quotient is at most total.
    shares[i] = static_cast<uint64_t>(static_cast<unsigned __int128>(total) * weights[i] / sum);
    given += shares[i];
  }
  // Each share lost less than one unit, so fewer units are left than there are shares.
  for (size_t i = 0; given < total && i < weights.size(); i++) {
    if (weights[i] == 0) continue;
    shares[i]++;
    given++;
  }
}

void splitInterval(const Interval& in, const std::vector<uint64_t>& weights, IntervalSplit& out) {
  out.IdleUJ = 0;
  out.UnattributedUJ = 0;
  out.ProcessUJ.assign(weights.size(), 0);
  if (in.IdleMW < 0) {  // never guessed: without an idle power there is no active share either
    out.UnattributedUJ = in.EnergyUJ;
    return;
  }
  out.IdleUJ = std::min(in.EnergyUJ, energyOf(in.IdleMW, in.SpanNS));
  const uint64_t active = in.EnergyUJ - out.IdleUJ;
  const bool anyBusy =
      std::any_of(weights.begin(), weights.end(), [](uint64_t w) { return w > 0; });
  if (in.Unmeasured || !anyBusy) {
    out.UnattributedUJ = active;
    return;
  }
  apportion(active, weights, out.ProcessUJ);
}

}  // namespace voltrim::energy
