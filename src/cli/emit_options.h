// The validated settings of a --plain run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace voltrim::cli {

struct EmitOptions {
  std::string Format = "v1";                         // "v1", "v2", "prom" or "json"
  bool Stream = false;                               // repeat samples
  int64_t Count = 0;                                 // records in a stream; 0 = no limit
  std::chrono::nanoseconds Interval{1'000'000'000};  // pause before each sample
  std::string Output;  // a file each record replaces whole; empty: standard output
};

}  // namespace voltrim::cli
