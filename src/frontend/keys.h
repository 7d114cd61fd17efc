// What the dashboard's keys do to its model.
#pragma once

#include <string>

#include "frontend/model.h"
#include "term/runtime/cmd.h"

namespace voltrim::frontend {

// Acts on one key by its name ("q", "ctrl+c", "tab", "pgdown", ...) and returns the command it
// starts: the quit, a collection when leaving the pause, or none. Keys without a meaning do
// nothing. A question on the footer line takes the next key (ctrl+c still quits), the open
// filter line the keys after /, and the process table the arrow keys while it has the focus
// (table_keys.h).
term::Cmd onKey(Model& m, const std::string& key);

}  // namespace voltrim::frontend
