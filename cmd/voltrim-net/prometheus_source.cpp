#include "net_program/prometheus_source.h"

#include <utility>

#include "term/style/sanitize.h"

namespace voltrim::net_program {
namespace {

using base::Error;

// The cause under the client's "Prometheus at URL: ".
Error withoutServer(const Error& err) {
  const Error* cause = err.Unwrap();
  return cause != nullptr ? *cause : err;
}

class Source : public frontend::FleetSource {
 public:
  explicit Source(std::unique_ptr<remote::Client> c) : client_(std::move(c)) {}

  std::pair<snapshot::Fleet, Error> Refresh(const base::Context& ctx,
                                            std::chrono::milliseconds window) override {
    auto [fleet, err] = client_->Refresh(ctx, window);
    return {std::move(fleet), withoutServer(err)};
  }

  std::pair<snapshot::FleetHistory, Error> History(const base::Context& ctx,
                                                   std::chrono::milliseconds window, int points,
                                                   std::string_view instance) override {
    auto [history, err] = client_->History(ctx, window, points, instance);
    return {std::move(history), withoutServer(err)};
  }

 private:
  std::unique_ptr<remote::Client> client_;
};

}  // namespace

std::shared_ptr<frontend::FleetSource> PrometheusSource(std::unique_ptr<remote::Client> client) {
  return std::make_shared<Source>(std::move(client));
}

std::string SourceWords(std::string_view url, std::string_view match) {
  std::string words = "Prometheus " + std::string(url);
  if (!match.empty()) words.append(" ").append(match);
  return term::Sanitize(words);
}

}  // namespace voltrim::net_program
