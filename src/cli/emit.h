// The machine-output command line: the mode from VOLTRIM_EMIT, the --plain flags, and the
// help/version scan.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/emit_options.h"

namespace voltrim::cli {

inline constexpr const char* kEmitVar = "VOLTRIM_EMIT";

// "native" or "probe" from VOLTRIM_EMIT, or an error naming the variable.
std::pair<std::string, base::Error> EmitMode(const base::GetenvFunc& getenv);

// Validates the machine-output flags (args without the program name).
std::pair<EmitOptions, base::Error> ParseEmit(const std::vector<std::string>& args);

// Validates a format value and stores it.
base::Error setFormat(EmitOptions& opts, const std::string& value);

struct HelpOrVersion {
  bool help = false;
  bool version = false;
};
// Looks at every argument, at any position, for a help or version request.
HelpOrVersion IsHelpOrVersion(const std::vector<std::string>& args);

}  // namespace voltrim::cli
