#include "remote/setup.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/text.h"
#include "base/unique_fd.h"

namespace voltrim::remote {

using base::Error;

namespace {

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Whether the URL has the part.
bool has(CURLU* u, CURLUPart part) {
  char* p = nullptr;
  const bool found = curl_url_get(u, part, &p, 0) == CURLUE_OK && p != nullptr && *p != '\0';
  curl_free(p);
  return found;
}

std::string part(CURLU* u, CURLUPart which) {
  char* p = nullptr;
  std::string out;
  if (curl_url_get(u, which, &p, 0) == CURLUE_OK && p != nullptr) out = p;
  curl_free(p);
  return out;
}

Error fileError(const std::string& flag, const std::string& path, const std::string& why) {
  return Error::New(flag + " " + base::Quote(path) + ": " + why);
}

bool printableLine(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string, Error> BaseURL(const std::string& url) {
  auto fail = [](const char* why) {
    return std::pair{std::string(), Error::New(std::string("invalid --prometheus value: ") + why)};
  };
  URLHandle u(curl_url(), curl_url_cleanup);
  if (!u) return fail("cannot start libcurl");
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return fail("not a URL (for example http://prometheus:9090)");
  }
  const std::string scheme = part(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https")
    return fail("the URL must start with http:// or https://");
  if (has(u.get(), CURLUPART_USER) || has(u.get(), CURLUPART_PASSWORD)) {
    return fail(
        "credentials do not belong in the URL: use --prometheus-user with "
        "--prometheus-password-file, or --prometheus-token-file");
  }
  if (has(u.get(), CURLUPART_QUERY) || has(u.get(), CURLUPART_FRAGMENT)) {
    return fail("the URL may not have a query or a fragment");
  }
  std::string base = url;
  while (base.ends_with('/')) base.pop_back();
  return {base, Error()};
}

std::pair<std::string, Error> ReadSecret(const std::string& flag, const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {"", fileError(flag, path, Error::FromErrno(errno).Message())};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return {"", fileError(flag, path, "not a regular file")};
  }
  std::string secret(kMaxSecretBytes + 2, '\0');
  size_t got = 0;
  while (got < secret.size()) {
    const ssize_t n = ::read(fd.get(), secret.data() + got, secret.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {"", fileError(flag, path, Error::FromErrno(errno).Message())};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  secret.resize(got);
  if (secret.ends_with('\n')) secret.pop_back();
  if (secret.ends_with('\r')) secret.pop_back();
  if (secret.size() > kMaxSecretBytes) {
    return {"", fileError(flag, path, "longer than " + std::to_string(kMaxSecretBytes) + " bytes")};
  }
  if (secret.empty()) return {"", fileError(flag, path, "the file is empty")};
  if (!printableLine(secret)) {
    return {"", fileError(flag, path, "a secret is one line without control characters")};
  }
  return {secret, Error()};
}

std::pair<HttpSettings, Error> HttpSettingsOf(const cli::RemoteOptions& o) {
  HttpSettings s;
  if (!o.CAFile.empty()) {
    if (::access(o.CAFile.c_str(), R_OK) != 0) {
      return {s, fileError("--prometheus-ca", o.CAFile, Error::FromErrno(errno).Message())};
    }
    s.CAFile = o.CAFile;
  }
  if (!o.User.empty()) {
    // Basic auth joins name and password with a colon: a name cannot hold one.
    if (o.User.find(':') != std::string::npos || !printableLine(o.User)) {
      return {s, Error::New("invalid --prometheus-user value: a user name has no colon and no "
                            "control characters")};
    }
    s.User = o.User;
    auto [password, err] = ReadSecret("--prometheus-password-file", o.PasswordFile);
    if (err) return {s, err};
    s.Password = std::move(password);
  }
  if (!o.TokenFile.empty()) {
    auto [token, err] = ReadSecret("--prometheus-token-file", o.TokenFile);
    if (err) return {s, err};
    s.Token = std::move(token);
  }
  return {s, Error()};
}

}  // namespace voltrim::remote
