// The web configuration file operators already keep for their exporters: TLS
// (tls_server_config) and basic authentication (basic_auth_users), in YAML.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace voltrim::serve {

// Whether and how a client certificate is asked for, by the names of the file's
// client_auth_type.
enum class ClientAuth {
  NoClientCert,
  RequestClientCert,
  RequireAnyClientCert,
  VerifyClientCertIfGiven,
  RequireAndVerifyClientCert,
};

struct TLSSettings {
  std::string CertPEM;
  std::string KeyPEM;
  std::string ClientCAPEM;  // "" for none
  ClientAuth Auth = ClientAuth::NoClientCert;
  std::string Priorities;  // the GnuTLS priority string that allows the chosen TLS versions
};

struct WebConfig {
  bool TLS = false;  // false: plain HTTP, Tls unused
  TLSSettings Tls;
  std::map<std::string, std::string> Users;  // user name to bcrypt hash; empty: no login
};

// Reads a file the configuration names: its contents or an error with the system's reason.
using ReadFileFunc = std::function<std::pair<std::string, base::Error>(const std::string&)>;

// The configuration in text. Relative file names are taken from dir, the directory of the
// configuration file, as the exporters take them. Unknown keys, and settings this exporter
// cannot honour, are errors: a typo must not quietly turn TLS or a login off.
std::pair<WebConfig, base::Error> ParseWebConfig(std::string_view text, const std::string& dir,
                                                 const ReadFileFunc& read);

// Reads and checks the file at path, the certificate and key included; errors name the file.
std::pair<WebConfig, base::Error> LoadWebConfig(const std::string& path);

}  // namespace voltrim::serve
