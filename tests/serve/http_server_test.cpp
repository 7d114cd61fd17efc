// The server in this process, on a loopback port, so that the sanitizers see its threads.
#include "serve/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "serve/listener.h"

namespace voltrim::serve {
namespace {

using namespace std::chrono_literals;

// "hunter2" at bcrypt's lowest cost.
constexpr const char* kHash = "$2b$04$JKWPDqkGlLJojGUASnfBEOCl4CzCi8BhBoMzjTQtOPVKdP.C8feki";

uint16_t portOf(int fd) {
  sockaddr_in in{};
  socklen_t len = sizeof in;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &len);
  return ntohs(in.sin_port);
}

// Sends request on a new connection and returns everything until the server closes it.
std::string roundTrip(uint16_t port, const std::string& request) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return "";
  if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return "";
  }
  std::string got;
  char buf[16384];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) got.append(buf, n);
  return got;
}

std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n";
}

constexpr const char* kAlice = "Authorization: Basic YWxpY2U6aHVudGVyMg==\r\n";  // alice:hunter2

class HttpServerTest : public testing::Test {
 protected:
  void SetUp() override {
    auto [fd, err] = Listen({"127.0.0.1", 0}, "127.0.0.1:0");
    ASSERT_FALSE(err) << err.Message();
    listen_fd = std::move(fd);
    port = portOf(listen_fd.get());
  }

  std::unique_ptr<HttpServer> start(WebConfig config) {
    auto [server, err] = HttpServer::Start(listen_fd.get(), std::move(config), scrapes, {});
    EXPECT_FALSE(err) << err.Message();
    return std::move(server);
  }

  SharedCollection scrapes{[](const base::Context&) {
                             snapshot::Snapshot s;
                             s.GPUs.resize(2);
                             return std::pair{s, base::Error()};
                           },
                           "1.2.3",
                           {}};
  base::UniqueFd listen_fd;
  uint16_t port = 0;
};

TEST_F(HttpServerTest, ConcurrentScrapesWithBasicAuth) {
  WebConfig config;
  config.Users = {{"alice", kHash}};
  auto server = start(config);
  std::vector<std::string> got(8);
  std::vector<std::thread> clients;
  for (auto& g : got) clients.emplace_back([&] { g = roundTrip(port, get("/metrics", kAlice)); });
  for (auto& t : clients) t.join();
  for (const auto& g : got) {
    EXPECT_TRUE(g.starts_with("HTTP/1.1 200 OK\r\n")) << g.substr(0, 200);
    EXPECT_NE(g.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_NE(g.find("\nb70_exporter_build_info{version=\"1.2.3\"} 1\n"), std::string::npos);
  }
  const std::string denied = roundTrip(port, get("/metrics"));
  EXPECT_TRUE(denied.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << denied;
  EXPECT_NE(denied.find("\r\nWWW-Authenticate: Basic realm=\"voltrim\"\r\n"), std::string::npos);
  EXPECT_EQ(denied.find("b70_"), std::string::npos);
  server->Stop(1s);
}

// A reload: the next server takes the socket over while the first still runs, then the first
// stops; the socket stays open throughout.
TEST_F(HttpServerTest, NextServerTakesTheSocketOver) {
  auto first = start({});
  EXPECT_TRUE(roundTrip(port, get("/")).starts_with("HTTP/1.1 200 OK\r\n"));
  WebConfig locked;
  locked.Users = {{"alice", kHash}};
  auto next = start(locked);
  first->Stop(1s);
  EXPECT_TRUE(roundTrip(port, get("/")).starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_TRUE(roundTrip(port, get("/", kAlice)).starts_with("HTTP/1.1 200 OK\r\n"));
  next->Stop(1s);
  EXPECT_EQ(::fcntl(listen_fd.get(), F_GETFD) != -1, true);  // still ours, still open
}

}  // namespace
}  // namespace voltrim::serve
