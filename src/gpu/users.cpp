#include "gpu/users.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace voltrim::gpu {

std::optional<std::string> systemUserName(uint32_t uid) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    struct passwd pw;
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found);
    if (err == ERANGE && buf.size() < (size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr || pw.pw_name == nullptr || pw.pw_name[0] == '\0') {
      return std::nullopt;
    }
    return std::string(pw.pw_name);
  }
}

const std::string& UserNames::Name(uint32_t uid, const UserNameFunc& lookup) {
  if (const auto it = names_.find(uid); it != names_.end()) return it->second;
  if (names_.size() >= kMaxUsers) names_.clear();
  std::optional<std::string> name = lookup ? lookup(uid) : std::nullopt;
  return names_.emplace(uid, name ? std::move(*name) : std::to_string(uid)).first->second;
}

}  // namespace voltrim::gpu
