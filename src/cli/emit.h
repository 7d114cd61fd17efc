// The machine-output command line: the mode from VOLTRIM_EMIT, the --plain flags, and the
// help/version scan.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "cli/emit_options.h"

namespace voltrim::cli {

inline constexpr const char* kEmitVar = "VOLTRIM_EMIT";

// "native" or "probe" from VOLTRIM_EMIT, or an error naming the variable.
std::pair<std::string, base::Error> EmitMode(const base::GetenvFunc& getenv);

// Validates the machine-output flags (args without the program name). The messages the
// flags have always had are kept word for word; the others, of the flags added since, end
// with HelpHint(program).
std::pair<EmitOptions, base::Error> ParseEmit(const std::vector<std::string>& args,
                                              std::string_view program = "voltrim");

// "; see PROGRAM --help": where a message's wording is ours, it says where to read more.
std::string HelpHint(std::string_view program);

// Validates a format value and stores it.
base::Error setFormat(EmitOptions& opts, const std::string& value);

struct HelpOrVersion {
  bool help = false;
  bool version = false;
};
// Looks at every argument, at any position, for a help or version request.
HelpOrVersion IsHelpOrVersion(const std::vector<std::string>& args);

}  // namespace voltrim::cli
