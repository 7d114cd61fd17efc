// The address an exporter listens on, as operators write it for every exporter: [HOST]:PORT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace voltrim::cli {

// The port the documentation and the systemd units use: a number beyond the exporters' list
// of taken ports, see docs/prometheus.md.
inline constexpr uint16_t kDefaultListenPort = 10700;

struct ListenAddress {
  std::string Host;  // "" for every address; an IPv6 literal without its brackets
  uint16_t Port = 0;
  bool operator==(const ListenAddress&) const = default;
};

// Splits "[HOST]:PORT": HOST is empty, a name, an IPv4 address or an IPv6 address in
// brackets; PORT is a decimal number from 1 to 65535. Whether the host resolves is for the
// listener to find out.
std::pair<ListenAddress, base::Error> ParseListenAddress(std::string_view text);

}  // namespace voltrim::cli
