// What a dashboard on a server's fleet (a Prometheus server's) shows beyond one snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/fleet.h"

namespace voltrim::frontend {

// The order of the fleet's hosts and of each host's cards: by power (a host's total), by
// temperature (its hottest card), by utilisation (its cards' mean), by name (instance, then
// card index). The first three put the highest first; missing hosts come last in each.
enum class HostSort { Power, Temp, Util, Name };

// A fleet's hosts, never changed once made: the model, the input it shows and the input last
// drawn share one list, where each refresh would otherwise copy hundreds of cards and
// processes into each. Two lists are equal when they are the same list or hold equal hosts.
class HostList {
 public:
  HostList() : hosts_(std::make_shared<const std::vector<snapshot::Host>>()) {}
  explicit HostList(std::vector<snapshot::Host> hosts)
      : hosts_(std::make_shared<const std::vector<snapshot::Host>>(std::move(hosts))) {}

  const std::vector<snapshot::Host>& operator*() const { return *hosts_; }
  const std::vector<snapshot::Host>* operator->() const { return hosts_.get(); }
  bool operator==(const HostList& o) const { return hosts_ == o.hosts_ || *hosts_ == *o.hosts_; }

 private:
  std::shared_ptr<const std::vector<snapshot::Host>> hosts_;
};

struct RemoteFleet {
  // Every host the server knows, in the shown order, each card list in that order too. A
  // missing host keeps the cards it had when last seen here, and no processes.
  HostList hosts;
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
