// What a dashboard on a server's fleet (a Prometheus server's) shows beyond one snapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "snapshot/fleet.h"

namespace voltrim::frontend {

// The order of the fleet's hosts and of each host's cards: by power (a host's total), by
// temperature (its hottest card), by utilisation (its cards' mean), by name (instance, then
// card index). The first three put the highest first; missing hosts come last in each.
enum class HostSort { Power, Temp, Util, Name };

struct RemoteFleet {
  // Every host the server knows, in the shown order, each card list in that order too. A
  // missing host keeps the cards it had when last seen here, and no processes.
  std::vector<snapshot::Host> hosts;
  HostSort sort = HostSort::Power;
  // The focused host's instance: the input's snapshot is that host's. None: the whole fleet,
  // whose processes the snapshot then holds.
  std::optional<std::string> focus;
  // How the last refresh went, and how old the data is when it failed.
  std::string status;
  bool failing = false;   // the last refresh failed or its answer was partial
  bool answered = false;  // some refresh has succeeded

  bool operator==(const RemoteFleet&) const = default;
};

}  // namespace voltrim::frontend
