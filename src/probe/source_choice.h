// What VOLTRIM_PROBE_SOURCE asks voltrim-probe for: this machine, the simulated fleet or a
// capture. The probe opens the source it names; voltrim reads the same variable to say what
// a dashboard fed by the probe shows, since the probe it runs inherits it.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::probe {

inline constexpr const char* kSourceVar = "VOLTRIM_PROBE_SOURCE";

struct SourceChoice {
  enum class Kind { Native, Sim, Replay, Invalid };
  Kind kind = Kind::Native;
  std::string path;  // the capture of a replay, as written
};

// The source a value of the variable names: empty or "native" this machine, "sim", or
// "replay:PATH" (the kind in any case, white space around the value ignored); anything else
// is Invalid.
SourceChoice ParseSource(std::string_view value);

}  // namespace voltrim::probe
