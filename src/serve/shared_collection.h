// One collection answers every scrape that arrives while it runs or within a second after it:
// two Prometheus servers (or a person with curl) scraping together cost one collection, and a
// flood of scrapes costs at most one collection a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "emit/emit.h"
#include "serve/exporter_series.h"

namespace voltrim::serve {

// What a scrape is answered with: the exposition of one collection (empty when it failed),
// then the exporter's own series. Shared by every scrape it answers, and never changed.
class Answer {
 public:
  explicit Answer(std::string body) : body_(std::move(body)) {}
  const std::string& Body() const { return body_; }
  // The body compressed, made once, by the first scraper that asks for it.
  const std::string& Gzipped() const;

 private:
  std::string body_;
  mutable std::once_flag gzip_once_;
  mutable std::string gzipped_;
};

class SharedCollection {
 public:
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  struct Effects {
    SteadyClock now = std::chrono::steady_clock::now;
    base::ClockFunc wallNowMS = base::WallNowMS;
    // Told a line when collections start failing, fail differently, or recover.
    std::function<void(const std::string&)> log = [](const std::string&) {};
  };

  // Answers younger than this are shared.
  static constexpr std::chrono::seconds kShareFor{1};

  // processLabels: the labels --process-labels asked the per-process series to gain.
  SharedCollection(emit::CollectFunc collect, std::string version, Effects effects,
                   std::vector<std::string> processLabels = {});

  // The first collection only gives the collector a previous reading to take differences
  // from (power, utilisation and engine loads are rates); nobody is answered from it, so the
  // first scrape's figures cover the time since the start.
  void Prime(const base::Context& ctx);

  // The answer for a scrape arriving now: the collection under way, the last one if it ended
  // less than kShareFor ago, or a new one made on this thread. nullptr once Stop was called.
  std::shared_ptr<const Answer> Get(const base::Context& ctx);

  // Wakes every scrape that waits and makes them, and later ones, give up.
  void Stop();

 private:
  std::shared_ptr<const Answer> collect(const base::Context& ctx);
  void logChange(const std::string& problem);

  const emit::CollectFunc collect_;
  const Effects effects_;
  const std::vector<std::string> processLabels_;

  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  bool stopped_ = false;
  uint64_t generation_ = 0;  // collections ended so far
  std::shared_ptr<const Answer> last_;
  uint64_t last_generation_ = 0;
  std::chrono::steady_clock::time_point last_end_;

  // Touched only by the thread that runs the collection (running_ hands it over).
  ExporterStats stats_;
  std::string logged_problem_;
};

}  // namespace voltrim::serve
