// How a program ends after its dashboard: the one sequence both programs share.
#pragma once

#include <string_view>

#include "base/error.h"

namespace voltrim::frontend {

// Ends the process once the dashboard has given the terminal back and waited briefly for its
// collections: status 1 after "<program>: <message>" on standard error when err is set,
// otherwise 0. It leaves by _Exit, because a collection stuck in the kernel may still be
// running on its thread and must not meet the teardown of the process's static objects.
[[noreturn]] void ExitAfterDashboard(std::string_view program, const base::Error& err);

}  // namespace voltrim::frontend
