// Owns a file descriptor and closes it on every way out of a scope. voltrim's modules take it
// from base with their other helpers; it is the terminal platform's owner too (lowlevel).
#pragma once

#include "lowlevel/unique_fd.h"

namespace voltrim::base {

using lowlevel::UniqueFd;

}  // namespace voltrim::base
