#include "serve/http_server.h"

#include <microhttpd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "serve/gzip.h"
#include "serve/tls.h"

namespace voltrim::serve {

namespace {

constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kRealm = "voltrim";
constexpr std::string_view kUnauthorized = "Unauthorized\n";
// Room for a request header of kMaxHeaderBytes and the answer's own header lines; a larger
// request header does not fit and is answered 431 by libmicrohttpd itself.
constexpr size_t kConnectionMemory = 2 * kMaxHeaderBytes;

constexpr std::string_view kIndexPage =
    "<!DOCTYPE html>\n"
    "<html><head><title>voltrim</title></head>\n"
    "<body><h1>voltrim</h1><p>Telemetry of the Intel Arc Pro B70 cards of this host: "
    "<a href=\"/metrics\">/metrics</a></p></body></html>\n";

// The state of every request: set at its first call, so that the second is told apart.
int marker;

// A fixed text with its status and content type, and one more header when given.
MHD_Result sendText(MHD_Connection* c, unsigned status, std::string_view text,
                    const char* type = kTextType, const char* header = nullptr,
                    const char* value = nullptr) {
  MHD_Response* r = MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                                    MHD_RESPMEM_PERSISTENT);
  if (r == nullptr) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (header != nullptr) MHD_add_response_header(r, header, value);
  const MHD_Result ok = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return ok;
}

bool hasBody(MHD_Connection* c) {
  const char* length =
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length != nullptr && std::string_view(length) != "0") return true;
  return MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) !=
         nullptr;
}

// Paths are compared as they were sent: "/%6detrics" or "/metrics%00" is not the metrics,
// and no decoded byte can make a path look like another.
size_t keepEscapes(void* /*cls*/, MHD_Connection* /*c*/, char* s) { return std::strlen(s); }

}  // namespace

struct Callbacks {
  static void logStart(void* cls, const char* fmt, va_list ap) {
    auto* log = static_cast<HttpServer::StartLog*>(cls);
    std::lock_guard lock(log->mu);
    if (!log->listening) return;
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, ap);
    log->text = line;
    while (!log->text.empty() && (log->text.back() == '\n' || log->text.back() == '.')) {
      log->text.pop_back();
    }
  }

  // Called once the request's header is in, then again for its end. What is refused is
  // refused at once (the connection then closes); an answer given only at the second call
  // lets the connection stay open for the next request.
  static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* /*version*/, const char* /*upload_data*/,
                              size_t* upload_data_size, void** req_cls) {
    auto* server = static_cast<HttpServer*>(cls);
    if (*req_cls == nullptr) {
      *req_cls = &marker;
      {
        std::lock_guard lock(server->mu_);
        server->in_flight_++;
      }
      return static_cast<MHD_Result>(server->refuse(c, method));
    }
    if (*upload_data_size != 0) {
      *upload_data_size = 0;  // a body that came anyway is dropped
      return MHD_YES;
    }
    return static_cast<MHD_Result>(server->answer(c, url));
  }

  static void onCompleted(void* cls, MHD_Connection* c, void** /*req_cls*/,
                          MHD_RequestTerminationCode /*toe*/) {
    auto* server = static_cast<HttpServer*>(cls);
    server->deadlines_.Answered(c);
    std::lock_guard lock(server->mu_);
    if (--server->in_flight_ == 0) server->idle_.notify_all();
  }

  static void onConnection(void* cls, MHD_Connection* c, void** /*socket_context*/,
                           MHD_ConnectionNotificationCode toe) {
    auto* server = static_cast<HttpServer*>(cls);
    if (toe == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info != nullptr) server->deadlines_.Started(c, info->connect_fd);
    } else {
      server->deadlines_.Closed(c);
    }
  }
};

HttpServer::HttpServer(WebConfig config, SharedCollection& scrapes, base::Context ctx)
    : config_(std::move(config)),
      auth_(config_.Users),
      scrapes_(scrapes),
      ctx_(std::move(ctx)),
      deadlines_(std::chrono::seconds(kConnectionSeconds)) {}

std::pair<std::unique_ptr<HttpServer>, base::Error> HttpServer::Start(int listen_fd,
                                                                      WebConfig config,
                                                                      SharedCollection& scrapes,
                                                                      base::Context ctx) {
  std::unique_ptr<HttpServer> s(new HttpServer(std::move(config), scrapes, std::move(ctx)));
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                   MHD_USE_ITC | MHD_USE_ERROR_LOG;
  const TLSSettings& tls = s->config_.Tls;
  if (s->config_.TLS) flags |= MHD_USE_TLS;
  StartLog& log = s->start_log_;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Callbacks::logStart), &log},
      {MHD_OPTION_LISTEN_SOCKET, listen_fd, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, kConnectionSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, nullptr},
      {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&keepEscapes), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Callbacks::onCompleted), s.get()},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Callbacks::onConnection), s.get()},
  };
  if (s->config_.TLS) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls.CertPEM.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls.KeyPEM.c_str())});
    options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(tls.Priorities.c_str())});
    if (!tls.ClientCAPEM.empty()) {
      options.push_back(
          {MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(tls.ClientCAPEM.c_str())});
    }
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  s->daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Callbacks::onRequest, s.get(),
                                MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  std::lock_guard lock(log.mu);
  log.listening = false;
  if (s->daemon_ == nullptr) {
    return {nullptr, base::Error::New("cannot start the HTTP server" +
                                      (log.text.empty() ? "" : ": " + log.text))};
  }
  return {std::move(s), base::Error()};
}

HttpServer::~HttpServer() { Stop(std::chrono::milliseconds(0)); }

void HttpServer::Quiesce() {
  if (daemon_ == nullptr || quiesced_) return;
  // The socket it returns is the caller's, and stays open.
  MHD_quiesce_daemon(daemon_);
  quiesced_ = true;
}

void HttpServer::Stop(std::chrono::milliseconds grace) {
  if (daemon_ == nullptr) return;
  Quiesce();
  {
    std::unique_lock lock(mu_);
    idle_.wait_for(lock, grace, [this] { return in_flight_ == 0; });
  }
  MHD_stop_daemon(daemon_);  // cuts what is left and joins the threads
  daemon_ = nullptr;
}

int HttpServer::refuse(MHD_Connection* c, std::string_view method) const {
  if (config_.TLS && config_.Tls.Auth != ClientAuth::NoClientCert) {
    const MHD_ConnectionInfo* tls = MHD_get_connection_info(c, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (tls == nullptr || !ClientCertificateAccepted(
                              static_cast<gnutls_session_t>(tls->tls_session), config_.Tls.Auth)) {
      return MHD_NO;  // as a handshake that failed: the connection just ends
    }
  }
  const MHD_ConnectionInfo* size =
      MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (size != nullptr && size->header_size > kMaxHeaderBytes) {
    return sendText(c, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request header too large\n");
  }
  if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
    return sendText(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n", kTextType,
                    MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  }
  if (hasBody(c)) return sendText(c, MHD_HTTP_CONTENT_TOO_LARGE, "Request bodies are refused\n");
  return MHD_YES;
}

int HttpServer::answer(MHD_Connection* c, std::string_view url) {
  if (auth_.Enabled() && !authorized(c)) {
    MHD_Response* r = MHD_create_response_from_buffer(
        kUnauthorized.size(), const_cast<char*>(kUnauthorized.data()), MHD_RESPMEM_PERSISTENT);
    if (r == nullptr) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kTextType);
    const MHD_Result ok = MHD_queue_basic_auth_fail_response(c, kRealm, r);
    MHD_destroy_response(r);
    return ok;
  }
  if (url == "/metrics") return sendMetrics(c);
  if (url == "/") return sendText(c, MHD_HTTP_OK, kIndexPage, "text/html; charset=utf-8");
  return sendText(c, MHD_HTTP_NOT_FOUND, "Not found: the metrics are at /metrics\n");
}

bool HttpServer::authorized(MHD_Connection* c) {
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(c, &password);
  const bool ok = user != nullptr && password != nullptr && auth_.Check(user, password);
  MHD_free(user);
  MHD_free(password);
  return ok;
}

int HttpServer::sendMetrics(MHD_Connection* c) {
  auto answer = scrapes_.Get(ctx_);
  if (!answer) return MHD_NO;  // stopping
  const char* accept =
      MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
  // A body that could not be compressed (zlib out of memory) goes out as it is.
  const bool gzip = accept != nullptr && AcceptsGzip(accept) && !answer->Gzipped().empty();
  const std::string& body = gzip ? answer->Gzipped() : answer->Body();
  // The response reads the shared body in place; it holds the answer until it is done.
  auto* hold = new std::shared_ptr<const Answer>(std::move(answer));
  MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
      body.size(), const_cast<char*>(body.data()),
      [](void* cls) { delete static_cast<std::shared_ptr<const Answer>*>(cls); }, hold);
  if (r == nullptr) {
    delete hold;
    return MHD_NO;
  }
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kMetricsType);
  MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
  if (gzip) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
  const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
  MHD_destroy_response(r);
  return ok;
}

}  // namespace voltrim::serve
