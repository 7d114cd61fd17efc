#include "gpu/options.h"

#include "base/text.h"

namespace voltrim::gpu {

bool NoWakeRequested(std::string_view value) {
  return value == "1" || base::EqualFoldASCII(value, "true") || base::EqualFoldASCII(value, "yes");
}

}  // namespace voltrim::gpu
