// Snapshots and helpers for drawing tests of the dashboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend::testing {

// A healthy card: 50 % busy, 123 W of 250 W, 52 °C, 8 of 32 GiB, eight GDDR channels.
snapshot::GPU card(int64_t index);
// Three processes, listed in the order 300, 900, 100.
std::vector<snapshot::Process> threeProcesses();
// n processes with names, VRAM and loads that vary.
std::vector<snapshot::Process> manyProcesses(int n, int cards);

// A view input for the snapshot at the size, with a 2 s refresh.
viewInput input(snapshot::Snapshot s, int width, int height);

// The text with its escape sequences removed.
std::string stripANSI(std::string_view s);
std::vector<std::string> lines(std::string_view s);
// The plain text of line i of the screen (1-based rows), trailing spaces removed.
std::string row(std::string_view screen, size_t i);

}  // namespace voltrim::frontend::testing
