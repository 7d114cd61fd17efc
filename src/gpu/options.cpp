#include "gpu/options.h"

#include "base/text.h"

namespace voltrim::gpu {

namespace {

bool switchedOn(std::string_view value) {
  return value == "1" || base::EqualFoldASCII(value, "true") || base::EqualFoldASCII(value, "yes");
}

}  // namespace

bool NoWakeRequested(std::string_view value) { return switchedOn(value); }

bool FullScanRequested(std::string_view value) { return switchedOn(value); }

}  // namespace voltrim::gpu
