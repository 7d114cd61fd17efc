// Feeds arbitrary bytes to the cgroup parser and the command-line join, and checks what they
// promise of outside text: an owner is made only of the characters a unit name, container id
// or pod UID can hold (so a forged name cannot carry a control byte or a path into it), and a
// joined command line holds no NUL and is never longer than its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/cmdline.h"
#include "gpu/owner.h"

namespace {

bool only(std::string_view s, std::string_view chars) {
  return s.find_first_not_of(chars) == std::string_view::npos;
}

constexpr std::string_view kUnitChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:_.\\@-";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const voltrim::gpu::Owner o = voltrim::gpu::parseCgroup(text);
  if (!only(o.unit, kUnitChars)) __builtin_trap();
  if (!o.container.empty() &&
      (o.container.size() != 12 || !only(o.container, "0123456789abcdef"))) {
    __builtin_trap();
  }
  if (!only(o.podUID, "0123456789abcdef-")) __builtin_trap();
  if (!o.container.empty() && o.unit.empty()) __builtin_trap();

  std::string joined;
  voltrim::gpu::joinCmdline(text, size % 2 == 1, joined);
  if (joined.size() > size || joined.find('\0') != std::string::npos) __builtin_trap();
  return 0;
}
