#include "frontend/exit.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/writer.h"

namespace voltrim::frontend {

void ExitAfterDashboard(std::string_view program, const base::Error& err) {
  if (err) {
    base::FdWriter(STDERR_FILENO).Write(std::string(program) + ": " + err.Message() + "\n");
    std::_Exit(1);
  }
  std::_Exit(0);
}

}  // namespace voltrim::frontend
