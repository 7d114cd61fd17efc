// Where the probe's data comes from: VOLTRIM_PROBE_SOURCE names the native collector (the
// default), the simulated fleet ("sim") or a replayed capture ("replay:PATH").
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/env.h"
#include "base/error.h"
#include "collect/collector.h"
#include "probe/source_choice.h"

namespace voltrim::probe_program {

inline constexpr const char* kSourceVar = probe::kSourceVar;

struct Source {
  std::string Name;  // "native", "sim" or "replay"
  std::unique_ptr<collect::Collector> Collector;
  std::string Note;  // to tell the user once, on standard error ("" for nothing)
  probe::SourceChoice Choice;
};

// Chooses and prepares the source (a capture is opened here). nowMS is the clock the
// simulated and replayed sources follow.
std::pair<Source, base::Error> OpenSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS);

// OpenSource on the environment and the wall clock, with the source's note told once on
// standard error ("voltrim-probe: <note>").
std::pair<Source, base::Error> OpenSourceAndTell();

}  // namespace voltrim::probe_program
