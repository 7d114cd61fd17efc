// A server's fleet for the dashboard's tests: hosts of the simulated fleet, one fresh, one
// stale, one gone, taken into a model as the running dashboard takes refreshes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/fleet_model.h"
#include "snapshot/fleet.h"

namespace voltrim::frontend::testing {

// The hosts at kSimTimeMS: gpu-a:9100 with three cards, gpu-b:9100 with two whose data is
// 45 s old (stale), and gpu-c:9100 with one card; or gpu-c:9100 missing for 130 s.
snapshot::Fleet simFleet(bool cMissing);

// A host's history of samples every 2 s up to kSimTimeMS, as a range query gives it.
snapshot::FleetHistory simHistory(const std::string& instance, int cards, int samples);

// Runs f with the local time zone UTC, so that the time stamps of the status line read the
// same everywhere.
void inUTC(const std::function<void()>& f);

// A dashboard of width × height that took the fleet with gpu-c:9100, then without it (at
// kSimTimeMS, in UTC); keys pressed after. No source behind it: nothing is fetched.
Model fleetModel(int width, int height, const std::vector<std::string>& keys = {});

// Sends one message to the model and returns the command it starts.
term::Cmd send(Model& m, const term::Msg& msg);

}  // namespace voltrim::frontend::testing
