#include "serve/web_config.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "base/path.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "serve/tls.h"

namespace voltrim::serve {

namespace {

using base::Error;
using base::Quote;
using Names = std::initializer_list<std::string_view>;

// A certificate, key or configuration larger than this is not one.
constexpr size_t kMaxFileBytes = 1 << 20;

bool contains(Names names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every key of the map is one this exporter reads; keys it knows but cannot honour are
// named as such.
Error checkKeys(const YAML::Node& map, std::string_view section, Names known, Names unsupported) {
  for (const auto& entry : map) {
    const std::string key = entry.first.Scalar();
    const std::string where = section.empty() ? key : std::string(section) + "." + key;
    if (contains(unsupported, key)) return Error::New(where + " is not supported by voltrim");
    if (!contains(known, key)) return Error::New("unknown key " + Quote(where));
  }
  return Error();
}

// A text setting: a scalar, or nothing (an empty value).
Error text(const YAML::Node& map, std::string_view key, std::string_view section,
           std::string* out) {
  const YAML::Node node = map[std::string(key)];
  if (!node || node.IsNull()) return Error();
  if (!node.IsScalar()) {
    return Error::New(std::string(section) + "." + std::string(key) + " must be a text");
  }
  *out = node.Scalar();
  return Error();
}

Error clientAuthOf(std::string_view name, ClientAuth* out) {
  static constexpr std::pair<std::string_view, ClientAuth> kNames[] = {
      {"", ClientAuth::NoClientCert},
      {"NoClientCert", ClientAuth::NoClientCert},
      {"RequestClientCert", ClientAuth::RequestClientCert},
      {"RequireAnyClientCert", ClientAuth::RequireAnyClientCert},
      {"VerifyClientCertIfGiven", ClientAuth::VerifyClientCertIfGiven},
      {"RequireAndVerifyClientCert", ClientAuth::RequireAndVerifyClientCert},
  };
  for (const auto& [n, auth] : kNames) {
    if (n == name) {
      *out = auth;
      return Error();
    }
  }
  return Error::New("invalid tls_server_config.client_auth_type " + Quote(name));
}

// The GnuTLS priority string that allows the TLS versions from min to max ("TLS12" by
// default to "TLS13"), as min_version and max_version name them.
Error prioritiesOf(std::string min, std::string max, std::string* out) {
  static constexpr std::string_view kVersions[] = {"TLS10", "TLS11", "TLS12", "TLS13"};
  if (min.empty()) min = "TLS12";
  if (max.empty()) max = "TLS13";
  const auto* lo = std::find(std::begin(kVersions), std::end(kVersions), min);
  const auto* hi = std::find(std::begin(kVersions), std::end(kVersions), max);
  if (lo == std::end(kVersions)) {
    return Error::New("invalid tls_server_config.min_version " + Quote(min));
  }
  if (hi == std::end(kVersions)) {
    return Error::New("invalid tls_server_config.max_version " + Quote(max));
  }
  if (lo > hi) return Error::New("tls_server_config.min_version is above max_version");
  *out = "NORMAL:-VERS-ALL";
  for (const auto* v = lo; v <= hi; v++) out->append(":+VERS-TLS1.").push_back(v->back());
  return Error();
}

Error readNamed(const ReadFileFunc& read, const std::string& dir, std::string_view key,
                const std::string& name, std::string* out) {
  auto [contents, err] = read(name.starts_with('/') ? name : base::JoinPath(dir, name));
  if (err) {
    return Error::Wrap("tls_server_config." + std::string(key) + " " + Quote(name) + ": ", err);
  }
  *out = std::move(contents);
  return Error();
}

Error parseTLS(const YAML::Node& node, const std::string& dir, const ReadFileFunc& read,
               WebConfig& config) {
  if (!node || node.IsNull()) return Error();
  if (!node.IsMap()) return Error::New("tls_server_config must be a map");
  if (Error e = checkKeys(node, "tls_server_config",
                          {"cert_file", "key_file", "client_ca_file", "client_auth_type",
                           "min_version", "max_version"},
                          {"cert", "key", "client_ca", "cipher_suites", "curve_preferences",
                           "prefer_server_cipher_suites", "client_allowed_sans"})) {
    return e;
  }
  std::string cert, key, ca, auth, min, max;
  for (auto [k, v] : {std::pair{"cert_file", &cert},
                      {"key_file", &key},
                      {"client_ca_file", &ca},
                      {"client_auth_type", &auth},
                      {"min_version", &min},
                      {"max_version", &max}}) {
    if (Error e = text(node, k, "tls_server_config", v)) return e;
  }
  // Without a certificate and a key the exporters serve plain HTTP, whatever else is set.
  if (cert.empty() && key.empty()) return Error();
  if (cert.empty()) return Error::New("tls_server_config.cert_file is missing");
  if (key.empty()) return Error::New("tls_server_config.key_file is missing");
  TLSSettings& tls = config.Tls;
  if (Error e = clientAuthOf(auth, &tls.Auth)) return e;
  const bool no_client_cert = tls.Auth == ClientAuth::NoClientCert;
  if (!ca.empty() && no_client_cert) {
    return Error::New("tls_server_config.client_ca_file is set but client_auth_type is not");
  }
  // The client certificate is asked for against the CA list, so every policy but the first
  // needs one.
  if (ca.empty() && !no_client_cert) {
    return Error::New("tls_server_config.client_auth_type " + Quote(auth) +
                      " needs client_ca_file");
  }
  if (Error e = prioritiesOf(min, max, &tls.Priorities)) return e;
  if (Error e = readNamed(read, dir, "cert_file", cert, &tls.CertPEM)) return e;
  if (Error e = readNamed(read, dir, "key_file", key, &tls.KeyPEM)) return e;
  if (!ca.empty()) {
    if (Error e = readNamed(read, dir, "client_ca_file", ca, &tls.ClientCAPEM)) return e;
  }
  config.TLS = true;
  return Error();
}

Error parseUsers(const YAML::Node& node, WebConfig& config) {
  if (!node || node.IsNull()) return Error();
  if (!node.IsMap()) return Error::New("basic_auth_users must be a map of users to hashes");
  for (const auto& entry : node) {
    const std::string user = entry.first.Scalar();
    const YAML::Node& hash = entry.second;
    // bcrypt only, as the exporters take it: "$2a$", "$2b$" or "$2y$" and a cost.
    if (!hash.IsScalar() || hash.Scalar().size() < 7 || !hash.Scalar().starts_with("$2")) {
      return Error::New("basic_auth_users: the hash of " + Quote(user) + " is not a bcrypt hash");
    }
    config.Users[user] = hash.Scalar();
  }
  return Error();
}

Error parseHTTP(const YAML::Node& node) {
  if (!node || node.IsNull()) return Error();
  if (!node.IsMap()) return Error::New("http_server_config must be a map");
  // http2 cannot be honoured or refused here: HTTP/1.1 is what is served either way.
  return checkKeys(node, "http_server_config", {"http2"}, {"headers"});
}

Error parseRoot(const YAML::Node& root, const std::string& dir, const ReadFileFunc& read,
                WebConfig& config) {
  if (!root || root.IsNull()) return Error();  // an empty file: plain HTTP, no login
  if (!root.IsMap()) return Error::New("the configuration must be a map");
  if (Error e = checkKeys(root, "", {"tls_server_config", "http_server_config", "basic_auth_users"},
                          {})) {
    return e;
  }
  if (Error e = parseTLS(root["tls_server_config"], dir, read, config)) return e;
  if (Error e = parseHTTP(root["http_server_config"])) return e;
  return parseUsers(root["basic_auth_users"], config);
}

std::pair<std::string, Error> readFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {"", Error::FromErrno(errno)};
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {"", Error::FromErrno(errno)};
    if (n == 0) return {out, Error()};
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxFileBytes) return {"", Error::New("larger than 1 MiB")};
  }
}

}  // namespace

std::pair<WebConfig, Error> ParseWebConfig(std::string_view text, const std::string& dir,
                                           const ReadFileFunc& read) {
  WebConfig config;
  try {
    if (Error e = parseRoot(YAML::Load(std::string(text)), dir, read, config)) return {{}, e};
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return {{}, Error::New(e.msg)};
    return {{}, Error::New("line " + std::to_string(e.mark.line + 1) + ": " + e.msg)};
  }
  return {config, Error()};
}

std::pair<WebConfig, Error> LoadWebConfig(const std::string& path) {
  const std::string prefix = "web config " + Quote(path) + ": ";
  auto [text, read_err] = readFile(path);
  if (read_err) return {{}, Error::Wrap(prefix, read_err)};
  auto [config, err] = ParseWebConfig(text, base::DirName(path), readFile);
  if (!err && config.TLS) err = CheckCredentials(config.Tls);
  if (err) return {{}, Error::Wrap(prefix, err)};
  return {config, Error()};
}

}  // namespace voltrim::serve
