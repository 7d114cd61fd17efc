// The listening socket: the one systemd passed (socket activation), or one bound to the
// address given.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/unique_fd.h"
#include "cli/listen.h"

namespace voltrim::serve {

// The stream socket systemd passed, or an empty descriptor when none was passed.
std::pair<base::UniqueFd, base::Error> PassedSocket();

// A socket listening on addr. An empty host listens on every address, IPv6 and IPv4 alike
// (IPv4 alone where IPv6 is off); a name listens on its first IPv4 address, or its first
// address when it has none, as the exporters do. text is the address as the user wrote it,
// for the error.
std::pair<base::UniqueFd, base::Error> Listen(const cli::ListenAddress& addr,
                                              const std::string& text);

// "127.0.0.1:10700", "[::]:10700": where fd listens.
std::string LocalAddress(int fd);

}  // namespace voltrim::serve
