// Snapshots and helpers for drawing tests of the dashboard; the cards come from the shared
// record fixtures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fixtures/records.h"
#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend::testing {

// Three processes, listed in the order 300, 900, 100.
std::vector<snapshot::Process> threeProcesses();
// Six processes of card 0 with who runs them: a service, a container, a pod, a login session,
// a user's own unit, and one whose texts carry escapes and a line feed. Listed in the order
// 4242, 5150, 7007, 6001, 8080, 9999.
std::vector<snapshot::Process> whoProcesses();

// A view input for the snapshot at the size, with a 2 s refresh.
viewInput input(snapshot::Snapshot s, int width, int height);

// The text with its escape sequences removed.
std::string stripANSI(std::string_view s);
std::vector<std::string> lines(std::string_view s);
// The plain text of line i of the screen (1-based rows), trailing spaces removed.
std::string row(std::string_view screen, size_t i);

}  // namespace voltrim::frontend::testing
