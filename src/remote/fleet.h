// The fleet records the client makes, under the client's names.
#pragma once

#include "snapshot/fleet.h"

namespace voltrim::remote {

// The word a host's snapshots carry as their CollectorKind.
inline constexpr const char* kKind = "prometheus";

using snapshot::CardPoints;
using snapshot::Fleet;
using snapshot::FleetHistory;
using snapshot::HistoryPoint;
using snapshot::Host;

}  // namespace voltrim::remote
