#include "cli/listen.h"

#include "base/text.h"

namespace voltrim::cli {

namespace {

bool parsePort(std::string_view text, uint16_t* port) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;  // no sign
  uint64_t v;
  if (!base::ParseUint64(text, &v) || v < 1 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// The host part: brackets only around an IPv6 literal, and a bare host without colons, so
// that "::1:80" is not guessed at.
bool parseHost(std::string_view text, std::string* host) {
  if (text.starts_with('[')) {
    if (text.size() < 3 || !text.ends_with(']')) return false;
    text = text.substr(1, text.size() - 2);
    if (text.find_first_of("[]") != std::string_view::npos) return false;
    if (text.find(':') == std::string_view::npos) return false;
  } else if (text.find_first_of("[]:") != std::string_view::npos) {
    return false;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  *host = std::string(text);
  return true;
}

}  // namespace

std::pair<ListenAddress, base::Error> ParseListenAddress(std::string_view text) {
  ListenAddress addr;
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || !parsePort(text.substr(colon + 1), &addr.Port) ||
      !parseHost(text.substr(0, colon), &addr.Host)) {
    return {ListenAddress{}, base::Error::New("invalid --listen value " + base::Quote(text) +
                                              " (use [HOST]:PORT, PORT from 1 to 65535)")};
  }
  return {addr, base::Error()};
}

}  // namespace voltrim::cli
