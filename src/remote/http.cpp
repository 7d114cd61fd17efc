#include "remote/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "cli/version.h"

namespace voltrim::remote {

using base::Error;

namespace {

// What one request's callbacks share.
struct Transfer {
  const base::Context* ctx;
  std::string* body;
  size_t limit;
  bool tooLarge = false;
};

size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->body->size() + len > t->limit) {
    t->tooLarge = true;
    return 0;  // libcurl ends the transfer
  }
  t->body->append(data, len);
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string secondsText(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The options every request shares, set once.
CURLcode setUp(CURL* c, const HttpSettings& s) {
  const std::string agent = std::string("voltrim/") + cli::kVersion;  // libcurl keeps a copy
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption o, auto v) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, o, v);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // credentials go to the server named, nowhere else
  set(CURLOPT_USERAGENT, agent.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.ConnectTimeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.MaxAnswerBytes));
  set(CURLOPT_WRITEFUNCTION, onData);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_NOPROGRESS, 0L);
  if (!s.CAFile.empty()) set(CURLOPT_CAINFO, s.CAFile.c_str());
  if (!s.User.empty()) {
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set(CURLOPT_USERNAME, s.User.c_str());
    set(CURLOPT_PASSWORD, s.Password.c_str());
  } else if (!s.Token.empty()) {
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
    set(CURLOPT_XOAUTH2_BEARER, s.Token.c_str());
  }
  return rc;
}

}  // namespace

Http::Http(void* curl, HttpSettings s) : curl_(curl), settings_(std::move(s)) {}

Http::~Http() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

std::pair<std::unique_ptr<Http>, Error> Http::New(HttpSettings s) {
  CURL* c = curl_easy_init();
  if (c == nullptr) return {nullptr, Error::New("cannot start libcurl")};
  const CURLcode rc = setUp(c, s);
  wipe(s.Password);
  wipe(s.Token);
  if (rc != CURLE_OK) {
    curl_easy_cleanup(c);
    return {nullptr, Error::New(std::string("cannot set up libcurl: ") + curl_easy_strerror(rc))};
  }
  return {std::unique_ptr<Http>(new Http(c, std::move(s))), Error()};
}

std::string Http::FormValue(std::string_view s) {
  char* e = curl_easy_escape(static_cast<CURL*>(curl_), s.data(), static_cast<int>(s.size()));
  std::string out = e != nullptr ? e : "";
  curl_free(e);
  return out;
}

std::pair<long, Error> Http::Post(const base::Context& ctx, const std::string& url,
                                  const std::string& form, std::string& body) {
  auto* c = static_cast<CURL*>(curl_);
  body.clear();
  Transfer t{.ctx = &ctx, .body = &body, .limit = settings_.MaxAnswerBytes};
  auto timeout = settings_.Timeout;
  if (auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - base::Context::Clock::now());
    timeout = std::clamp(left, std::chrono::milliseconds(1), timeout);
  }
  char why[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, why);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK) return {status, Error()};
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    body.clear();
    return {status, Error::New("the answer is larger than " + mib(settings_.MaxAnswerBytes) +
                               ": narrow it with --match")};
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) return {status, Error::New("the request was cancelled")};
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) {
      return {status, Error::New("no connection within " +
                                 secondsText(std::min(timeout, settings_.ConnectTimeout)))};
    }
    return {status, Error::New("no answer within " + secondsText(timeout))};
  }
  return {status, Error::New(why[0] != '\0' ? why : curl_easy_strerror(rc))};
}

}  // namespace voltrim::remote
