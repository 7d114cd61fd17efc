// The interactive dashboard.
#pragma once

#include "base/error.h"

namespace voltrim::frontend {

// Runs the dashboard until the user quits. Chooses its collector from VOLTRIM_COLLECTOR.
base::Error Run();

}  // namespace voltrim::frontend
