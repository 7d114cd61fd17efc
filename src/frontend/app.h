// The interactive dashboard: the loop that runs its model, and the programs' ways in.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/env.h"
#include "base/error.h"
#include "collect/collector.h"
#include "frontend/commands.h"
#include "frontend/fleet_source.h"
#include "frontend/model.h"
#include "frontend/screen.h"
#include "term/runtime/cmd.h"
#include "term/runtime/msg.h"
#include "term/runtime/program.h"

namespace voltrim::frontend {

// The message of a terminal that cannot show the dashboard (TERM=dumb), else none.
base::Error CheckTerminal(const base::GetenvFunc& getenv);

// The first collection and the timer.
term::Cmd Init(Model& m);
std::pair<Model, term::Cmd> Update(Model m, const term::Msg& msg);
// The screen for the model.
term::View View(const Model& m);

// Runs the dashboard on the collector VOLTRIM_COLLECTOR names until the user quits. A
// termination signal ends the process by that signal once the terminal is given back.
base::Error Run();
// The same on the given collector, whose data source names (source.h).
base::Error RunWith(std::shared_ptr<collect::Collector> coll, std::string source);
// The same on a server's fleet, which source names.
base::Error RunFleet(std::shared_ptr<FleetSource> src, std::string source);
// One frame of the dashboard after one collection, for a terminal of width × height.
std::string Once(const std::shared_ptr<collect::Collector>& coll, int width, int height,
                 std::string source);

}  // namespace voltrim::frontend
