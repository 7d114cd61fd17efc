// The users of basic_auth_users and their bcrypt hashes, checked with libcrypt.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace voltrim::serve {

class BasicAuth {
 public:
  explicit BasicAuth(std::map<std::string, std::string> users);

  // Whether any user is configured; without one, every request is let in.
  bool Enabled() const { return !users_.empty(); }

  // Whether password is the user's. A bcrypt check costs tens of milliseconds by design, and
  // a scraper sends the same password every time: a pair that passed is remembered (as a
  // salted digest, never the password) and compared in constant time on the next request.
  // An unknown user costs a bcrypt check too, so the time does not tell which users exist.
  // Safe to call from several threads.
  bool Check(std::string_view user, std::string_view password);

 private:
  using Digest = std::array<unsigned char, 32>;
  Digest digestOf(std::string_view password) const;

  const std::map<std::string, std::string> users_;
  std::array<unsigned char, 16> salt_{};
  std::mutex mu_;
  std::map<std::string, Digest, std::less<>> passed_;  // user to the digest that passed
};

}  // namespace voltrim::serve
