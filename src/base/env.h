// The process environment, read the way every caller here wants it.
#pragma once

#include <functional>
#include <string>

namespace voltrim::base {

// An environment lookup that tests can replace: the value, or "" when unset.
using GetenvFunc = std::function<std::string(const std::string&)>;

// The variable's value, or "" when it is unset.
std::string Getenv(const std::string& name);

}  // namespace voltrim::base
