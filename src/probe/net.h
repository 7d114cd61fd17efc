// Handing a network mode to voltrim-net, the one program that links the exporter and the
// Prometheus client: every other run of voltrim and voltrim-probe starts without their
// libraries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "probe/probe.h"

namespace voltrim::probe {

inline constexpr const char* kNetName = "voltrim-net";
// The installed voltrim-net's directory seen from the programs' own: the install rule's, from
// the build ("../libexec/voltrim" unless configured otherwise).
inline constexpr const char* kNetDirFromBin = VOLTRIM_NET_DIR_FROM_BIN;

// voltrim-net's path, by r's SelfDir and Stat: next to the program (the build tree), then in
// the installed tree's private directory (<selfdir>/kNetDirFromBin). Never PATH, never
// the current directory: what runs is the one built or installed with the program, or nothing.
std::pair<std::string, base::Error> ResolveNet(const Resolver& r);

// Replaces this process with voltrim-net, as `voltrim-net PROGRAM ARGS...`: PROGRAM names
// whose command line ARGS is, so that it is read by that program's rules and its errors are
// told in that program's name. The pid stays, and with it the signals, a socket systemd
// passed, the exit status and a service's main process. Returns only when voltrim-net could
// not be found or started, with the error to tell.
base::Error ExecNet(std::string_view program, const std::vector<std::string>& args);

}  // namespace voltrim::probe
