// The fleet view of a server's fleet: a host line above each host's cards, and the header's
// lines about the fleet.
#pragma once

#include <string>
#include <vector>

#include "frontend/view.h"
#include "snapshot/fleet.h"

namespace voltrim::frontend {

// The "Fleet" panel of the input's server fleet: for each host in the shown order its host
// line, then its cards' lines as the fleet view draws this machine's (two a line where they
// fit, the sparkline for the focused host's cards). A stale or missing host is dimmed, the
// focused host's name marked.
int hostsPanelLines(int w, const viewInput& in);
// Its lines from from on, at most count of them: only the lines asked for are drawn.
std::vector<std::string> hostsPanelWindow(int w, const viewInput& in, int from, int count);

// The fields of the host lines, in the line's order: the host's name, its cards, its total
// power, its hottest temperature, and how old its newest sample is ("stale" or "missing" in
// place of "age" when it is). The cells of each for hosts in cells cells, lined up from host to
// host; 0 for a field left out. By priority: name, age, cards, temperature, power.
std::vector<int> hostFieldCells(const std::vector<snapshot::Host>& hosts, int cells);
// One host in cells cells, its fields as hostFieldCells gives them.
std::string hostLine(const snapshot::Host& h, const std::vector<int>& fields, int cells,
                     bool focused, const Theme& t);

// The header's lines: the fleet's cards and hosts ("GPU"), the focused host ("HOST", only
// with one), and how the last refresh went ("PROM").
std::string fleetGPULine(const viewInput& in);
std::string focusedHostLine(const viewInput& in);
std::string statusLine(const viewInput& in);

// The snapshots of the hosts that answer: the fleet's sums.
std::vector<const snapshot::Snapshot*> answeringHosts(const RemoteFleet& f);

}  // namespace voltrim::frontend
