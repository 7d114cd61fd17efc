// The command line's settings for the server checked and turned into a connection's: the URL,
// the authorities and the credentials, whose secrets are read from files and never taken from
// the command line.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "cli/remote_options.h"
#include "remote/http.h"

namespace voltrim::remote {

// The longest secret a file may hold.
inline constexpr size_t kMaxSecretBytes = 4096;

// The server's base URL without a trailing slash, when url is an http:// or https:// URL with
// a host, no credentials, no query and no fragment. The error does not repeat the URL, which
// may hold a password.
std::pair<std::string, base::Error> BaseURL(const std::string& url);

// The secret in the file at path: one line of printable text (a final line feed is not part
// of it). The error names the flag and the path, never the content.
std::pair<std::string, base::Error> ReadSecret(const std::string& flag, const std::string& path);

// The connection's settings from the options: the CA file must be readable, the user name
// must be one a header can carry, and the secret files are read.
std::pair<HttpSettings, base::Error> HttpSettingsOf(const cli::RemoteOptions& o);

}  // namespace voltrim::remote
