// Compiled as part of a target that links the emit module only. emit stands on snapshot, not on
// gpu, so this include must fail to compile.
#include "gpu/collector.h"
