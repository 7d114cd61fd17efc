// The validated settings of a --plain run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace voltrim::cli {

struct EmitOptions {
  std::string Format = "v1";                         // "v1", "v2" or "prom"
  bool Stream = false;                               // repeat samples
  int64_t Count = 0;                                 // records in a stream; 0 = no limit
  std::chrono::nanoseconds Interval{1'000'000'000};  // pause before each sample
};

}  // namespace voltrim::cli
