// User names by user ID, each looked up once: a collection names the owners of its processes
// without asking the user database again for a user it has already named.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "gpu/effects.h"

namespace voltrim::gpu {

class UserNames {
 public:
  // Users remembered at most; past this the cache starts again, so that a host that churns
  // through user IDs cannot make it grow without end.
  static constexpr size_t kMaxUsers = 4096;

  // The name of uid, or the uid in decimal when the user database has none.
  const std::string& Name(uint32_t uid, const UserNameFunc& lookup);

 private:
  std::unordered_map<uint32_t, std::string> names_;
};

}  // namespace voltrim::gpu
