#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace voltrim::remote {

namespace {

std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool sendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string FakeRequest::Form(const std::string& key) const {
  size_t at = 0;
  while (at < body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    if (pair.starts_with(key + "=")) return decode(pair.substr(key.size() + 1));
    at = end + 1;
  }
  return "";
}

FakeServer::FakeServer(Handler h) : handler_(std::move(h)) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listen_, 16) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("the fake server cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  const uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(listen_);
  ::close(stop_);
}

std::vector<FakeRequest> FakeServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeServer::waitReadable(int fd) const {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
  while (::poll(p, 2, -1) < 0) {
  }
  return (p[1].revents & POLLIN) == 0;
}

void FakeServer::serve() {
  while (waitReadable(listen_)) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void FakeServer::answer(int fd) {
  FakeRequest req;
  std::string in;
  char buf[65536];
  size_t head_end = std::string::npos, want = 0;
  while (head_end == std::string::npos || in.size() < head_end + 4 + want) {
    if (!waitReadable(fd)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      const size_t cl = in.find("Content-Length: ");
      if (cl != std::string::npos && cl < head_end)
        want = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
    }
  }
  req.head = in.substr(0, head_end);
  req.body = in.substr(head_end + 4, want);
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }
  const FakeReply reply = handler_(req);
  if (reply.silent) {
    waitReadable(fd);  // until the client gives up or the server stops
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nConnection: close\r\n" +
                     "Content-Type: application/json\r\n";
  if (!reply.pieces) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (!sendAll(fd, head + "\r\n")) return;
  if (!reply.pieces) {
    if (sendAll(fd, reply.body)) sent_ += reply.body.size();
    return;
  }
  for (std::string piece = reply.pieces(); !piece.empty(); piece = reply.pieces()) {
    if (!sendAll(fd, piece)) return;
    sent_ += piece.size();
  }
}

}  // namespace voltrim::remote
