// A source of fleets: a server that knows many hosts' cards (a Prometheus server), which the
// dashboard reads in place of this machine's collector.
#pragma once

#include <chrono>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "snapshot/fleet.h"

namespace voltrim::frontend {

class FleetSource {
 public:
  virtual ~FleetSource() = default;

  // The fleet now: every host with its cards and processes, and the hosts seen within window
  // that no longer answer. An error leaves no fleet; its message is one line that need not
  // name the server (the header does). Both calls end with ctx, and bound their own time.
  virtual std::pair<snapshot::Fleet, base::Error> Refresh(const base::Context& ctx,
                                                          std::chrono::milliseconds window) = 0;
  // Each card's samples over the window that ends now, at most points of them, of one host.
  virtual std::pair<snapshot::FleetHistory, base::Error> History(const base::Context& ctx,
                                                                 std::chrono::milliseconds window,
                                                                 int points,
                                                                 std::string_view instance) = 0;
};

}  // namespace voltrim::frontend
