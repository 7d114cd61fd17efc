// The probe's command line: voltrim's machine-output flags, plus the older --duration.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/emit_options.h"

namespace voltrim::probe_program {

struct ProbeOptions {
  cli::EmitOptions Emit;
  // Stream for this long, then stop; zero means no limit. It sets Emit.Count to the records
  // of that time (one an interval, at least one) when no smaller count was given.
  std::chrono::seconds Duration{0};
};

// Validates args (without the program name). Flags shared with voltrim mean the same and fail
// with the same messages; --duration SECONDS implies --stream; --once and -1 are refused (on
// their own they ask for one frame of the dashboard, which is not a machine-output flag).
// --listen serves the exposition instead, as voltrim's does; --duration is refused with it.
std::pair<ProbeOptions, base::Error> ParseProbeArgs(const std::vector<std::string>& args);

}  // namespace voltrim::probe_program
