// One libmicrohttpd server on a listening socket, with one web configuration: what it serves,
// to whom, and within which limits.
//
// It runs a thread per connection (at most kMaxConnections): a client that is slow, sends
// half a request, takes its time over a TLS handshake or a bcrypt check, or reads its answer
// slowly holds only its own thread, and every other scrape goes on; a scrape waits only for
// the collection it shares. An event loop would serve with fewer threads, but then every
// bcrypt check, handshake and collection would hold up every other client on that loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "serve/basic_auth.h"
#include "serve/deadlines.h"
#include "serve/shared_collection.h"
#include "serve/web_config.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace voltrim::serve {

inline constexpr unsigned kMaxConnections = 64;
inline constexpr unsigned kConnectionSeconds = 10;
inline constexpr size_t kMaxHeaderBytes = 8192;

class HttpServer {
 public:
  // Serves on listen_fd, which stays the caller's: the server never closes it.
  static std::pair<std::unique_ptr<HttpServer>, base::Error> Start(int listen_fd, WebConfig config,
                                                                   SharedCollection& scrapes,
                                                                   base::Context ctx);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Takes no new connection; those under way go on.
  void Quiesce();
  // Quiesces, waits up to grace for the requests under way to be answered, then ends every
  // connection and the server's threads.
  void Stop(std::chrono::milliseconds grace);

 private:
  HttpServer(WebConfig config, SharedCollection& scrapes, base::Context ctx);

  friend struct Callbacks;  // libmicrohttpd's callbacks, whose closure is the server

  // What libmicrohttpd says while the server starts, for the error when it does not; nothing
  // afterwards (a client's broken request is the client's business). It lives as long as
  // the server, which keeps a pointer to it.
  struct StartLog {
    std::mutex mu;
    bool listening = true;
    std::string text;
  };

  // At the request's header: MHD_YES to go on, or a refusal (431, 405, 413) or MHD_NO (a
  // client certificate the policy turns away) that ends the connection.
  int refuse(MHD_Connection* c, std::string_view method) const;
  // At the request's end: 401, the metrics, the index page or 404.
  int answer(MHD_Connection* c, std::string_view url);
  bool authorized(MHD_Connection* c);
  int sendMetrics(MHD_Connection* c);

  const WebConfig config_;
  BasicAuth auth_;
  SharedCollection& scrapes_;
  const base::Context ctx_;
  ConnectionDeadlines deadlines_;

  StartLog start_log_;
  MHD_Daemon* daemon_ = nullptr;
  bool quiesced_ = false;
  std::mutex mu_;
  std::condition_variable idle_;
  int in_flight_ = 0;  // requests seen and not yet completed
};

}  // namespace voltrim::serve
