#include "frontend/app.h"

#include <cstdlib>

#include "collect/collector.h"

namespace voltrim::frontend {

base::Error Run() {
  const char* value = std::getenv("VOLTRIM_COLLECTOR");
  auto [collector, err] = collect::Select(value ? value : "");
  if (err) return err;
  // The terminal dashboard is not part of this build yet; machine output is.
  return base::Error::New("the interactive dashboard is not available in this build; use --plain");
}

}  // namespace voltrim::frontend
