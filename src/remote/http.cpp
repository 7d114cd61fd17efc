#include "remote/http.h"

#include <curl/curl.h>
#include <libssh2.h>

#include <algorithm>
#include <utility>

#include "cli/version.h"

namespace voltrim::remote {

using base::Error;

namespace {

// The most of an answer that waits to be parsed: past it, libcurl holds the transfer.
constexpr size_t kPieceBytes = 64 << 10;
// How long one wait for the server lasts before the context is looked at again.
constexpr int kWaitMS = 100;

// The body of one transfer as the parser pulls it: each pull runs libcurl until the next
// bytes have come or the transfer has ended.
class Transfer : public ByteSource {
 public:
  Transfer(CURLM* multi, CURL* easy, const base::Context& ctx, size_t limit)
      : multi_(multi), easy_(easy), ctx_(ctx), limit_(limit) {}

  static size_t OnData(char* data, size_t size, size_t n, void* user) {
    return static_cast<Transfer*>(user)->take(data, size * n);
  }

  // Runs the transfer until its body begins or it ends; the piece that came is kept for the
  // first Next.
  void Start() {
    while (piece_.empty() && !ended_) run();
    held_ = true;
  }

  std::string_view Next() override {
    if (std::exchange(held_, false)) return piece_;
    piece_.clear();
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);  // what was held comes now
    }
    while (piece_.empty() && !ended_) run();
    return piece_;
  }

  bool Ended() const { return ended_; }
  CURLcode Result() const { return result_; }
  bool TooLarge() const { return tooLarge_; }
  uint64_t Bytes() const { return bytes_; }

 private:
  size_t take(const char* data, size_t len) {
    if (bytes_ + len > limit_) {
      tooLarge_ = true;
      return 0;  // libcurl ends the transfer
    }
    if (piece_.size() >= kPieceBytes) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes for later
    }
    piece_.append(data, len);
    bytes_ += len;
    return len;
  }

  // One step: the server's bytes handed to take, or the transfer's end noted.
  void run() {
    if (ctx_.Done()) {
      ended_ = true;
      result_ = ctx_.DeadlineExceeded() ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK;
      return;
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    if (running == 0) {
      int left = 0;
      for (CURLMsg* m; (m = curl_multi_info_read(multi_, &left)) != nullptr;) {
        if (m->msg == CURLMSG_DONE) result_ = m->data.result;
      }
      ended_ = true;
      return;
    }
    if (piece_.empty()) curl_multi_poll(multi_, nullptr, 0, kWaitMS, nullptr);
  }

  CURLM* multi_;
  CURL* easy_;
  const base::Context& ctx_;
  size_t limit_;
  std::string piece_;
  uint64_t bytes_ = 0;
  bool held_ = false;
  bool paused_ = false;
  bool tooLarge_ = false;
  bool ended_ = false;
  CURLcode result_ = CURLE_OK;
};

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string durationText(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// libcurl's global set-up also sets up libssh2, which would load every cipher of OpenSSL
// (1.4 MiB of its pages resident) for SSH, a protocol never spoken here: https is GnuTLS's.
// libssh2 does its set-up in its first call only and counts the later ones, so a first call
// without the crypto makes libcurl's a count.
bool setUpLibraries() {
  libssh2_init(LIBSSH2_INIT_NO_CRYPTO);
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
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
  set(CURLOPT_BUFFERSIZE, static_cast<long>(kPieceBytes));
  set(CURLOPT_WRITEFUNCTION, Transfer::OnData);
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

Http::Http(void* multi, void* easy, HttpSettings s)
    : multi_(multi), easy_(easy), settings_(std::move(s)) {}

Http::~Http() {
  curl_easy_cleanup(static_cast<CURL*>(easy_));
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::pair<std::unique_ptr<Http>, Error> Http::New(HttpSettings s) {
  // Once a process, before any handle, as both libraries ask.
  static const bool kReady = setUpLibraries();
  CURL* easy = kReady ? curl_easy_init() : nullptr;
  CURLM* multi = easy != nullptr ? curl_multi_init() : nullptr;
  const CURLcode rc = multi != nullptr ? setUp(easy, s) : CURLE_FAILED_INIT;
  wipe(s.Password);
  wipe(s.Token);
  if (rc != CURLE_OK) {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    return {nullptr, Error::New(std::string("cannot set up libcurl: ") + curl_easy_strerror(rc))};
  }
  return {std::unique_ptr<Http>(new Http(multi, easy, std::move(s))), Error()};
}

std::string Http::FormValue(std::string_view s) {
  char* e = curl_easy_escape(static_cast<CURL*>(easy_), s.data(), static_cast<int>(s.size()));
  std::string out = e != nullptr ? e : "";
  curl_free(e);
  return out;
}

Error Http::transferError(int code, const char* why, bool tooLarge) {
  const auto rc = static_cast<CURLcode>(code);
  if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error::New("the answer is larger than " + mib(settings_.MaxAnswerBytes) +
                      ": narrow it with --match");
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) return Error::New("the request was cancelled");
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t connected = 0;
    curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_CONNECT_TIME_T, &connected);
    if (connected == 0) {
      return Error::New("no connection within " +
                        durationText(std::min(settings_.Timeout, settings_.ConnectTimeout)));
    }
    return Error::New("no answer within " + durationText(settings_.Timeout));
  }
  return Error::New(why[0] != '\0' ? why : curl_easy_strerror(rc));
}

Error Http::Post(const base::Context& ctx, const std::string& url, const std::string& form,
                 const Reader& read, uint64_t* bytes) {
  auto* c = static_cast<CURL*>(easy_);
  auto* m = static_cast<CURLM*>(multi_);
  auto timeout = settings_.Timeout;
  if (auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - base::Context::Clock::now());
    timeout = std::clamp(left, std::chrono::milliseconds(1), timeout);
  }
  Transfer t(m, c, ctx, settings_.MaxAnswerBytes);
  char why[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, why);
  curl_multi_add_handle(m, c);
  // The status is known once the body begins, or the transfer has ended.
  t.Start();
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  Error err;
  if (!t.Ended() || t.Result() == CURLE_OK) err = read(status, t);
  // A transfer that failed made the reader fail too; the transfer's own reason is the one
  // to tell.
  if (t.Ended() && t.Result() != CURLE_OK) {
    err = transferError(t.Result(), why, t.TooLarge());
  }
  curl_multi_remove_handle(m, c);  // ends a transfer the reader left unfinished
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  *bytes = t.Bytes();
  return err;
}

}  // namespace voltrim::remote
