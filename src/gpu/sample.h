// One card's sample: live sysfs readings, VRAM from the driver, and power and utilisation
// derived from the readings the card kept from its previous sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/discover.h"
#include "gpu/effects.h"
#include "snapshot/snapshot.h"

namespace voltrim::gpu {

// The card's GPU record at instant (nanoseconds since the Unix epoch), its VRAM asked of the
// driver through effects; rewrites the card's previous readings. The five engine loads and the
// fan (fans.h) are left for the collector to fill.
snapshot::GPU sample(card& c, int64_t instantNS, const Effects& effects);
// The same into g, refilling the storage of a record from an earlier sample, so that a warm
// sample allocates nothing. A card marked asleep is not touched: g carries its fixed
// attributes and no reading, and its previous readings stay for the next awake sample.
void sample(card& c, int64_t instantNS, const Effects& effects, snapshot::GPU& g);

// The fields every sample starts from: the card's fixed attributes.
snapshot::GPU staticGPU(const card& c);
void fillStatic(const card& c, snapshot::GPU& g);

struct ThrottleState {
  std::string throttle;  // "clear" or "limited"
  std::vector<std::string> reasons;
  std::string status;  // always the same word as throttle
};
ThrottleState classifyThrottle(std::string_view text);
// The throttle labels whose patterns occur in text (ASCII case ignored), as a bit set in
// table order.
uint32_t throttleLabels(std::string_view text);

double clamp01(double x);

// Growth of an energy counter over an interval, or nothing when the interval has no
// trustworthy reading (see sample.cpp for how a wrap is told from a drop).
std::optional<uint64_t> energyDelta(uint64_t prev, bool prevOK, uint64_t cur, bool curOK);

}  // namespace voltrim::gpu
