// Handing the voltrim-probe executable the whole command line and our standard streams, and
// reporting how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace voltrim::probe {

// Runs path with args and the given descriptors as its standard streams; waits for it.
// path runs as resolved: a bare name is not looked up again and fails to start. The child
// leads a process group of its own and dies with us. Meanwhile SIGTERM, SIGHUP, SIGINT and
// SIGQUIT sent to us are passed on to its group, which then has 2 s to end before it is
// killed; SIGTSTP stops its group and us, SIGCONT continues its group. When it ends, whatever
// it left running in its group is killed.
// Returns (its exit status, none), (-1, none) when a signal ended it, or (1, error) when it
// could not be started or waited for.
std::pair<int, base::Error> Run(const std::string& path, const std::vector<std::string>& args,
                                int stdin_fd, int stdout_fd, int stderr_fd);

}  // namespace voltrim::probe
