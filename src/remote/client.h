// A client of a Prometheus server's HTTP API that reads a whole fleet of B70 hosts from the
// series voltrim's exposition gives them: a few instant queries per refresh, one range query
// for the charts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/remote_options.h"
#include "remote/answer.h"
#include "remote/fleet.h"
#include "remote/http.h"
#include "remote/selector.h"

namespace voltrim::remote {

struct ClientSettings {
  std::chrono::milliseconds ConnectTimeout{3000};
  std::chrono::milliseconds Timeout{10000};  // for a whole refresh or history
  size_t MaxAnswerBytes = kMaxAnswerBytes;
};

// What the last call cost: the queries sent and the bytes of their answers.
struct Cost {
  int Queries = 0;
  uint64_t AnswerBytes = 0;
};

class Client {
 public:
  // Checks the options (the URL, the selector, the CA file, the credentials, whose files are
  // read now) and prepares the connection; nothing is sent yet. An error is one line for the
  // command line.
  static std::pair<std::unique_ptr<Client>, base::Error> Open(const cli::RemoteOptions& o,
                                                              const ClientSettings& s = {});

  // The fleet now: every host with its cards and processes, and the hosts seen within window
  // that no longer answer. An error (no answer, an error answer, a bad one) leaves nothing:
  // the caller keeps what it had. It ends with parent, or after the settings' Timeout.
  std::pair<Fleet, base::Error> Refresh(const base::Context& parent,
                                        std::chrono::milliseconds window);

  // Each card's samples over the window that ends now, at most points of them, of one host
  // (its instance) or of all (empty).
  std::pair<FleetHistory, base::Error> History(const base::Context& parent,
                                               std::chrono::milliseconds window, int points,
                                               std::string_view instance = "");

  // The server's URL as given (it holds no credentials).
  const std::string& URL() const { return url_; }
  // The cost of the last Refresh or History.
  Cost LastCost() const;

 private:
  Client(std::unique_ptr<Http> http, std::string url, Selector sel,
         std::chrono::milliseconds limit);

  // Sends one query to the API's path; each series of its answer goes to onSeries.
  base::Error query(const base::Context& ctx, std::string_view path, const std::string& form,
                    std::string_view resultType, const SeriesFunc& onSeries,
                    std::vector<std::string>& notes);
  std::string form(const std::string& promql, int64_t atMS);
  int64_t serverNowMS() const;

  mutable std::mutex mu_;  // one call at a time: the connection and the buffer are shared
  std::unique_ptr<Http> http_;
  std::string url_;
  Selector sel_;
  std::chrono::milliseconds limit_;  // of a whole call
  std::string timeout_;              // the server's own limit for a query, as a form value
  Cost cost_;
  int64_t offsetMS_ = 0;  // the server's clock less ours, as the last refresh found it
};

}  // namespace voltrim::remote
