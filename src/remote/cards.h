// A card's record from the b70_gpu_* families of the exposition, one sample at a time, and
// the fields the exposition implies without carrying them.
#pragma once

#include <cstdint>
#include <string_view>

#include "remote/answer.h"
#include "snapshot/snapshot.h"

namespace voltrim::remote {

// More GDDR channels than this on one card are not read: the channel label sizes a list.
inline constexpr int64_t kMaxGDDRChannels = 64;

// A card being filled from its samples.
struct CardDraft {
  snapshot::GPU g;
  bool parkedSeen = false;  // a b70_gpu_temperature_stale sample was read
  uint32_t reasons = 0;     // bit i: kThrottleReasons[i] is reported active
};

enum class Use {
  Taken,    // the sample filled its field
  Ignored,  // not a family or a label value voltrim reads
  Bad,      // a value that no field can hold: not finite, out of range, or a bad label
};

// Puts the sample value v of the series of family (its metric name) into the card.
Use ApplyCardSample(CardDraft& c, std::string_view family, const Series& s, double v);

// The card as the local collector would have made it: GDDR summary from the channels, link
// text, status words and reasons, VRAM percentage, whether the render GT is awake.
snapshot::GPU FinishCard(CardDraft c);

// v as a whole number of a field's type, when it is finite and within its range.
bool AsInt64(double v, int64_t* out);
bool AsUint64(double v, uint64_t* out);

}  // namespace voltrim::remote
