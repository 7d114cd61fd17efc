// Finding the voltrim-probe executable (resolver.h) and handing it the whole command line
// (run.h).
#pragma once

#include "probe/resolver.h"
#include "probe/run.h"
