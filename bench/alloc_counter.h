// Counts the program's heap allocations: a benchmark linked with alloc_counter.cpp reads the
// count before and after its loop.
#pragma once

#include <cstdint>

namespace voltrim::bench {

// Calls of the global operator new (and so of new[]) since the program started.
uint64_t HeapAllocations();

}  // namespace voltrim::bench
