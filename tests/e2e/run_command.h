// Runs a program with a chosen argument vector and environment, capturing its output.
#pragma once

#include <string>
#include <vector>

namespace voltrim::e2e {

struct Result {
  std::string out, err;
  int status = -1;  // exit status, or 128 + signal
};

// argv[0] is passed as given (it may be omitted entirely with an empty argv, in which case
// path is what runs). stdin is /dev/null.
Result RunCommand(const std::string& path, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env);

// The environment of this process minus the VOLTRIM_* variables, plus extra.
std::vector<std::string> CleanEnv(const std::vector<std::string>& extra = {});

std::string VoltrimPath();

}  // namespace voltrim::e2e
