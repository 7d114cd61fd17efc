// The exporter: voltrim --listen. It serves the exposition of the collect function at
// /metrics until a stop signal, and re-reads its web configuration on SIGHUP.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "emit/emit.h"

namespace voltrim::serve {

struct Options {
  std::string Program;    // the name before ": " in what it tells on standard error
  std::string Version;    // for b70_exporter_build_info
  std::string Listen;     // [HOST]:PORT, used unless systemd passed a listening socket
  std::string WebConfig;  // the web configuration file, or ""
  // The labels the per-process series gain (--process-labels), of cli::kProcessLabels.
  std::vector<std::string> ProcessLabels;
};

// Serves until SIGTERM or SIGINT, or SIGHUP when there is no web configuration to re-read
// (a signal the parent left ignored stays ignored). A stop closes the listening socket and
// gives the answers under way up to a second. Returns an error only when it cannot start: a
// bad web configuration, an address that cannot be listened on. Call it from the main thread
// before any other thread is started: it blocks the stop signals for every thread it starts.
base::Error Run(const Options& options, const emit::CollectFunc& collect);

}  // namespace voltrim::serve
