// The process environment, read the way every caller here wants it.
#pragma once

#include <string>

namespace voltrim::base {

// The variable's value, or "" when it is unset.
std::string Getenv(const std::string& name);

}  // namespace voltrim::base
