// Which DRM client of which card: the key of a client's readings from one scan to the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voltrim::gpu {

// The kernel numbers clients with one 64-bit counter that every open of a DRM node moves on,
// so any user can drive an id past 32 bits: the card stays a field of its own.
struct ClientKey {
  int64_t card = 0;  // the card's index
  uint64_t id = 0;   // drm-client-id

  bool operator==(const ClientKey&) const = default;
  // By card, then id: the order of the sorted sets of clients.
  bool operator<(const ClientKey& o) const { return card != o.card ? card < o.card : id < o.id; }
};

struct ClientKeyHash {
  size_t operator()(const ClientKey& k) const noexcept {
    return static_cast<size_t>(k.id ^ (static_cast<uint64_t>(k.card) * 0x9e3779b97f4a7c15));
  }
};

}  // namespace voltrim::gpu
