// The command line of a dashboard on a Prometheus server: `voltrim --prometheus URL ...`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/remote_options.h"

namespace voltrim::cli {

// Whether the arguments ask for a Prometheus server (--prometheus anywhere).
bool WantsRemote(const std::vector<std::string>& args);

// Reads the flags (args without the program name). The values are checked for form only
// where the flag alone can tell (not empty, no secrets on the command line); the URL, the
// selector and the files are checked by the client that uses them.
std::pair<RemoteOptions, base::Error> ParseRemote(const std::vector<std::string>& args);

}  // namespace voltrim::cli
