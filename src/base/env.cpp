#include "base/env.h"

#include <cstdlib>

namespace voltrim::base {

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

}  // namespace voltrim::base
