// A tiny HTTP server on the loopback interface that answers each request as the test says:
// with a status and a body, a body written in pieces for as long as the client reads, or
// never at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace voltrim::remote {

struct FakeRequest {
  std::string head;  // the request line and the headers
  std::string body;
  // The form value of key in the body, decoded.
  std::string Form(const std::string& key) const;
};

struct FakeReply {
  int status = 200;
  std::string body{};
  // When set, the body is what this gives, called again until it returns "" or the client
  // stops reading; the reply then has no length and ends when the connection closes.
  std::function<std::string()> pieces{};
  bool silent = false;  // read the request and never answer, until the client hangs up
};

class FakeServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeServer(Handler h);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<FakeRequest> Requests() const;
  // The bytes of bodies written so far.
  uint64_t BytesSent() const { return sent_; }

 private:
  void serve();
  void answer(int fd);
  bool waitReadable(int fd) const;  // false once the server stops

  Handler handler_;
  int listen_ = -1;
  int stop_ = -1;  // an eventfd written when the server stops
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::vector<FakeRequest> requests_;
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace voltrim::remote
