#include "serve/basic_auth.h"

#include <crypt.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cstring>
#include <memory>

namespace voltrim::serve {

namespace {

// Checked for unknown users, so that they cost what a known one does: a bcrypt hash at the
// usual cost of a text nobody sends.
constexpr const char* kStandInHash = "$2b$10$76f5ocH.c64xQlyvoUlD7u6J6/kq6FnzPtbD.I2YgYKoiJ.V/6lUW";

// Equal in time that depends only on the lengths, so a comparison tells nothing of where
// two texts differ.
bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return gnutls_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool bcryptMatches(std::string_view password, const std::string& hash) {
  // crypt_r's work area is 32 KiB: on the heap, not on a connection thread's stack.
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password);
  const char* out = crypt_r(pw.c_str(), hash.c_str(), data.get());
  // A hash libcrypt cannot use gives NULL or a failure token starting with "*".
  if (out == nullptr || out[0] == '*') return false;
  return equalConstantTime(out, hash);
}

}  // namespace

BasicAuth::BasicAuth(std::map<std::string, std::string> users) : users_(std::move(users)) {
  gnutls_rnd(GNUTLS_RND_RANDOM, salt_.data(), salt_.size());
}

BasicAuth::Digest BasicAuth::digestOf(std::string_view password) const {
  std::string salted(reinterpret_cast<const char*>(salt_.data()), salt_.size());
  salted.append(password);
  Digest d{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, salted.data(), salted.size(), d.data());
  return d;
}

bool BasicAuth::Check(std::string_view user, std::string_view password) {
  const auto found = users_.find(std::string(user));
  const Digest digest = digestOf(password);
  if (found != users_.end()) {
    std::lock_guard lock(mu_);
    const auto passed = passed_.find(user);
    if (passed != passed_.end() &&
        gnutls_memcmp(passed->second.data(), digest.data(), digest.size()) == 0) {
      return true;
    }
  }
  const bool ok = bcryptMatches(password, found != users_.end() ? found->second : kStandInHash) &&
                  found != users_.end();
  if (ok) {
    std::lock_guard lock(mu_);
    passed_[std::string(user)] = digest;
  }
  return ok;
}

}  // namespace voltrim::serve
