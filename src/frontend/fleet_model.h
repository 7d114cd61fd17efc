// The dashboard on a server's fleet (a Prometheus server's): what its model does beyond this
// machine's dashboard. The input's snapshot is the focused host's, so that its cards show as
// this machine's do, or the processes of the whole fleet; shown.remote holds every host.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "frontend/commands.h"
#include "frontend/fleet_source.h"
#include "frontend/model.h"
#include "frontend/view.h"
#include "snapshot/fleet.h"
#include "term/runtime/cmd.h"

namespace voltrim::frontend {

// The initial model on a source of fleets: the fleet view, the busiest processes first, and a
// status line that waits for the first answer. getenv and source as for New.
Model NewFleet(std::shared_ptr<FleetSource> src, const base::GetenvFunc& getenv = base::Getenv,
               std::string source = "");

// The samples a chart of the graph view shows at the width (at most the history holds).
int historyPoints(int width);
// The time those samples span at the input's refresh interval: the window of the charts'
// range queries, and how long a host that went away stays listed.
std::chrono::milliseconds fleetWindow(const viewInput& in);

// Takes a refresh. A fleet replaces the one shown: a missing host keeps the cards it had, the
// hosts take the shown order, the focused host's cards add to the peaks and the history. An
// error keeps everything, and the status line says why and how old the data is. The message's
// hosts are moved out.
void takeFleet(Model& m, const FleetMsg& msg);
// Takes a host's history into the charts while that host is focused; returns the fetch of
// the host focused meanwhile, if another is.
term::Cmd takeHistory(Model& m, const HistoryMsg& msg);

// Puts the hosts, and each host's cards, in the order.
void sortHosts(std::vector<snapshot::Host>& hosts, HostSort order);
HostSort nextHostSort(HostSort o);
// The focused host, if any.
const snapshot::Host* focusedHost(const RemoteFleet& f);
// The snapshot of the whole fleet's processes, host after host in the shown order; its
// process i is a process of processHost(f, i).
snapshot::Snapshot fleetProcesses(const RemoteFleet& f);
const snapshot::Host* processHost(const RemoteFleet& f, size_t i);

// Focuses the host (none: the whole fleet): its cards shown, peaks and history started
// afresh, and the fetch of its history.
term::Cmd focusHost(Model& m, std::optional<std::string> instance);
// The fleet's own keys: tab and shift+tab step through the hosts, s through their orders, f
// and g toggle a host's fleet and graph views. None for other keys, or without a fleet.
std::optional<term::Cmd> fleetKey(Model& m, const std::string& key);

}  // namespace voltrim::frontend
