// The connection to the server: libcurl with its TLS. An answer is handed on as it arrives,
// never held whole, and ends at a size limit; every request is bounded in time and ends
// soon after its context does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "remote/answer.h"

namespace voltrim::remote {

// The largest answer read; a larger one is refused.
inline constexpr size_t kMaxAnswerBytes = 32 << 20;

struct HttpSettings {
  std::string CAFile;  // empty: the system's authorities
  // Basic auth with User and Password, or a bearer Token; the secrets are handed to libcurl
  // once and wiped from these strings.
  std::string User;
  std::string Password;
  std::string Token;
  std::chrono::milliseconds ConnectTimeout{3000};
  // For a request, answer included, and for all requests of one context with a deadline:
  // what "no answer within" names.
  std::chrono::milliseconds Timeout{10000};
  size_t MaxAnswerBytes = kMaxAnswerBytes;
};

class Http {
 public:
  static std::pair<std::unique_ptr<Http>, base::Error> New(HttpSettings s);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Reads an answer: its HTTP status and its body as it arrives. What it returns is the
  // request's error, unless the transfer itself failed.
  using Reader = std::function<base::Error(long status, ByteSource& body)>;

  // POSTs the form to url and hands the answer to read. *bytes counts the body's bytes that
  // arrived. An error is one line that names no secret.
  base::Error Post(const base::Context& ctx, const std::string& url, const std::string& form,
                   const Reader& read, uint64_t* bytes);

  // s encoded for a form value.
  std::string FormValue(std::string_view s);

 private:
  Http(void* multi, void* easy, HttpSettings s);

  // The transfer's own failure, in a line.
  base::Error transferError(int code, const char* why, bool tooLarge);

  void* multi_;  // drives the transfer as the parser asks for bytes; holds the open connection
  void* easy_;   // the request: its options live across requests
  HttpSettings settings_;
};

}  // namespace voltrim::remote
