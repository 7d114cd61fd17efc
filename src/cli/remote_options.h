// The settings of a dashboard that reads its cards from a Prometheus server.
#pragma once

#include <string>

namespace voltrim::cli {

struct RemoteOptions {
  std::string URL;     // --prometheus: the server's base URL, http:// or https://
  std::string Match;   // --match: a label matcher list "{...}"; empty: every series
  std::string CAFile;  // --prometheus-ca: the authorities its certificate is checked against
  // Basic auth: the user name on the command line, the password only in a file.
  std::string User;          // --prometheus-user
  std::string PasswordFile;  // --prometheus-password-file
  std::string TokenFile;     // --prometheus-token-file: a bearer token
};

}  // namespace voltrim::cli
