#include "serve/serve.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <tuple>

#include "base/context.h"
#include "base/writer.h"
#include "cli/listen.h"
#include "serve/http_server.h"
#include "serve/listener.h"
#include "serve/shared_collection.h"
#include "serve/web_config.h"

namespace voltrim::serve {

namespace {

using base::Error;

constexpr std::chrono::milliseconds kStopGrace{1000};

// The stop and reload signals, unless the parent left them ignored, blocked in this thread
// and so in every thread it starts: they are taken one at a time by sigwaitinfo, never by a
// handler in the middle of a request.
sigset_t blockSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old = {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A client that goes away mid-answer is the server's to notice, not a reason to die.
  ::signal(SIGPIPE, SIG_IGN);
  return set;
}

std::pair<base::UniqueFd, Error> openListener(const std::string& listen) {
  auto [passed, err] = PassedSocket();
  if (err || passed) return {std::move(passed), err};
  auto [addr, parse_err] = cli::ParseListenAddress(listen);
  if (parse_err) return {base::UniqueFd(), parse_err};
  return Listen(addr, listen);
}

class Exporter {
 public:
  Exporter(const Options& options, const emit::CollectFunc& collect)
      : options_(options),
        err_(STDERR_FILENO),
        scrapes_(collect, options.Version, {.log = [this](const std::string& line) { tell(line); }},
                 options.ProcessLabels) {
    std::tie(ctx_, cancel_) = base::Context::WithCancel(base::Context::Background());
  }

  Error Start() {
    WebConfig config;
    if (!options_.WebConfig.empty()) {
      auto loaded = LoadWebConfig(options_.WebConfig);
      if (loaded.second) return loaded.second;
      config = std::move(loaded.first);
    }
    auto [fd, listen_err] = openListener(options_.Listen);
    if (listen_err) return listen_err;
    listen_fd_ = std::move(fd);
    scrapes_.Prime(ctx_);
    const bool tls = config.TLS;
    auto [server, err] = HttpServer::Start(listen_fd_.get(), std::move(config), scrapes_, ctx_);
    if (err) return err;
    server_ = std::move(server);
    tell(std::string("serving ") + (tls ? "https" : "http") + " on " +
         LocalAddress(listen_fd_.get()) + ", /metrics");
    sd_notify(0, "READY=1");
    return Error();
  }

  // A new server with the file's settings takes over the socket, then the old one ends; a
  // file that cannot be used leaves the old one serving.
  void Reload() {
    sd_notify(0, "RELOADING=1");
    auto [config, err] = LoadWebConfig(options_.WebConfig);
    std::unique_ptr<HttpServer> next;
    if (!err) std::tie(next, err) = HttpServer::Start(listen_fd_.get(), config, scrapes_, ctx_);
    if (err) {
      tell(err.Message() + "; keeping the previous settings");
    } else {
      server_->Stop(kStopGrace);
      server_ = std::move(next);
      tell("web config reloaded");
    }
    sd_notify(0, "READY=1");
  }

  void Stop() {
    sd_notify(0, "STOPPING=1");
    scrapes_.Stop();  // scrapes that wait for a collection give up
    cancel_();        // and a collection under way ends as soon as it can
    server_->Stop(kStopGrace);
  }

 private:
  // A line on standard error, from the main thread or the one collecting.
  void tell(const std::string& line) {
    std::lock_guard lock(err_mu_);
    err_.Write(options_.Program + ": " + line + "\n");
  }

  const Options options_;
  std::mutex err_mu_;
  base::FdWriter err_;
  base::Context ctx_;  // cancelled by Stop
  base::Context::CancelFunc cancel_;
  SharedCollection scrapes_;
  base::UniqueFd listen_fd_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace

Error Run(const Options& options, const emit::CollectFunc& collect) {
  const sigset_t signals = blockSignals();
  Exporter exporter(options, collect);
  if (Error e = exporter.Start()) return e;
  for (;;) {
    siginfo_t info;
    const int sig = ::sigwaitinfo(&signals, &info);
    if (sig < 0) continue;  // EINTR
    if (sig == SIGHUP && !options.WebConfig.empty()) {
      exporter.Reload();
      continue;
    }
    exporter.Stop();
    return Error();
  }
}

}  // namespace voltrim::serve
