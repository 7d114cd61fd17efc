// The validated settings of a --plain run, or of an exporter (--listen).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::cli {

// The labels --process-labels can give the exporter's per-process series, in the order they
// are written.
inline constexpr std::string_view kProcessLabels[] = {"user", "unit", "container", "pod"};

struct EmitOptions {
  std::string Format = "v1";                         // "v1", "v2", "prom" or "json"
  bool Stream = false;                               // repeat samples
  int64_t Count = 0;                                 // records in a stream; 0 = no limit
  std::chrono::nanoseconds Interval{1'000'000'000};  // pause before each sample
  std::string Output;     // a file each record replaces whole; empty: standard output
  std::string Listen;     // [HOST]:PORT to serve the exposition on; empty: write records
  std::string WebConfig;  // with Listen: the TLS and basic auth settings file, or ""
  // With Listen: the labels of kProcessLabels the per-process series gain, in its order.
  std::vector<std::string> ProcessLabels;
};

}  // namespace voltrim::cli
