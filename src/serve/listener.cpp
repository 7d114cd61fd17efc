#include "serve/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <memory>

#include "base/text.h"

namespace voltrim::serve {

namespace {

using base::Error;

// Connections the kernel holds before they are accepted; beyond the connection limit they
// are accepted and closed at once, so this only smooths bursts.
constexpr int kBacklog = 128;

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

std::pair<base::UniqueFd, int> bindTo(const sockaddr* sa, socklen_t len, bool dual_stack) {
  base::UniqueFd fd(::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {base::UniqueFd(), errno};
  const int one = 1, zero = 0;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (sa->sa_family == AF_INET6) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, dual_stack ? &zero : &one, sizeof one);
  }
  if (::bind(fd.get(), sa, len) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    return {base::UniqueFd(), errno};
  }
  return {std::move(fd), 0};
}

// Every address: IPv6's any address takes IPv4 too; where IPv6 is off, IPv4's alone.
std::pair<base::UniqueFd, int> bindAny(uint16_t port) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = in6addr_any;
  in6.sin6_port = htons(port);
  auto [fd, err] = bindTo(reinterpret_cast<const sockaddr*>(&in6), sizeof in6, true);
  if (fd || (err != EAFNOSUPPORT && err != EADDRNOTAVAIL)) return {std::move(fd), err};
  sockaddr_in in4{};
  in4.sin_family = AF_INET;
  in4.sin_addr.s_addr = htonl(INADDR_ANY);
  in4.sin_port = htons(port);
  return bindTo(reinterpret_cast<const sockaddr*>(&in4), sizeof in4, false);
}

}  // namespace

std::pair<base::UniqueFd, Error> PassedSocket() {
  const int n = sd_listen_fds(1);
  if (n < 0) return {base::UniqueFd(), Error::Wrap("socket activation: ", Error::FromErrno(-n))};
  if (n == 0) return {base::UniqueFd(), Error()};
  if (n > 1) {
    return {base::UniqueFd(), Error::New("socket activation: systemd passed " + std::to_string(n) +
                                         " sockets; expected one")};
  }
  base::UniqueFd fd(SD_LISTEN_FDS_START);
  if (sd_is_socket(fd.get(), AF_UNSPEC, SOCK_STREAM, 1) <= 0) {
    return {base::UniqueFd(),
            Error::New("socket activation: the socket passed is not a listening stream socket")};
  }
  return {std::move(fd), Error()};
}

std::pair<base::UniqueFd, Error> Listen(const cli::ListenAddress& addr, const std::string& text) {
  const std::string prefix = "cannot listen on " + base::Quote(text) + ": ";
  if (addr.Host.empty()) {
    auto [fd, err] = bindAny(addr.Port);
    if (!fd) return {base::UniqueFd(), Error::Wrap(prefix, Error::FromErrno(err))};
    return {std::move(fd), Error()};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(addr.Port);
  const int rc = getaddrinfo(addr.Host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    const std::string reason =
        rc == EAI_SYSTEM ? Error::FromErrno(errno).Message() : std::string(gai_strerror(rc));
    return {base::UniqueFd(), Error::New(prefix + reason)};
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  const addrinfo* pick = found;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      pick = ai;
      break;
    }
  }
  // "[::]" is every address, as an empty host is.
  const bool any6 =
      pick->ai_family == AF_INET6 &&
      IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6*>(pick->ai_addr)->sin6_addr);
  auto [fd, err] = bindTo(pick->ai_addr, pick->ai_addrlen, any6);
  if (!fd) return {base::UniqueFd(), Error::Wrap(prefix, Error::FromErrno(err))};
  return {std::move(fd), Error()};
}

std::string LocalAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in4->sin_port));
  }
  if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}

}  // namespace voltrim::serve
