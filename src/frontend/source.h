// What the dashboard's data is, when it is not this machine's cards read by voltrim itself:
// the header's title and the help's first row say it.
#pragma once

#include <string>

#include "base/env.h"
#include "collect/collector.h"
#include "frontend/view.h"
#include "probe/source_choice.h"

namespace voltrim::frontend {

// "simulated", "replay of FILE" (FILE made safe for the terminal), or "" for this machine.
std::string sourceWords(const probe::SourceChoice& choice);
// The words for a dashboard on coll: a probe collector shows what its probe is told by
// VOLTRIM_PROBE_SOURCE, which the probe inherits; any other collector reads this machine.
std::string collectorSource(const collect::Collector& coll, const base::GetenvFunc& getenv);

// The header's title: "◆ Voltrim", and the source's words after it.
std::string headerTitle(const viewInput& in);
// The help's "live" row: where the shown telemetry comes from.
std::string liveText(const viewInput& in);

}  // namespace voltrim::frontend
