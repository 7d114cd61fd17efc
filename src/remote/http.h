// The connection to the server: libcurl with its TLS, answers bounded in size, every request
// bounded in time and cancellable.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace voltrim::remote {

// The largest answer read; a larger one is refused without being read whole.
inline constexpr size_t kMaxAnswerBytes = 32 << 20;

struct HttpSettings {
  std::string CAFile;  // empty: the system's authorities
  // Basic auth with User and Password, or a bearer Token; the secrets are handed to libcurl
  // once and wiped from these strings.
  std::string User;
  std::string Password;
  std::string Token;
  std::chrono::milliseconds ConnectTimeout{3000};
  std::chrono::milliseconds Timeout{10000};  // for a whole request, answer included
  size_t MaxAnswerBytes = kMaxAnswerBytes;
};

class Http {
 public:
  static std::pair<std::unique_ptr<Http>, base::Error> New(HttpSettings s);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // POSTs the form to url and reads the answer into body (whose storage is reused). Returns
  // the HTTP status. An error is one line that names no secret.
  std::pair<long, base::Error> Post(const base::Context& ctx, const std::string& url,
                                    const std::string& form, std::string& body);

  // s encoded for a form value.
  std::string FormValue(std::string_view s);

 private:
  explicit Http(void* curl, HttpSettings s);

  void* curl_;  // the easy handle: its options and its open connection live across requests
  HttpSettings settings_;
};

}  // namespace voltrim::remote
