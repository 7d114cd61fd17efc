#include "frontend/app.h"

#include "base/env.h"
#include "collect/collector.h"

namespace voltrim::frontend {

base::Error Run() {
  auto [collector, err] = collect::Select(base::Getenv("VOLTRIM_COLLECTOR"));
  if (err) return err;
  // The terminal dashboard is not part of this build yet; machine output is.
  return base::Error::New("the interactive dashboard is not available in this build; use --plain");
}

}  // namespace voltrim::frontend
