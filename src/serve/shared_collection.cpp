#include "serve/shared_collection.h"

#include "base/writer.h"
#include "serve/gzip.h"
#include "serve/process_labels.h"

namespace voltrim::serve {

const std::string& Answer::Gzipped() const {
  std::call_once(gzip_once_, [this] { gzipped_ = Gzip(body_); });
  return gzipped_;
}

SharedCollection::SharedCollection(emit::CollectFunc collect, std::string version, Effects effects,
                                   std::vector<std::string> processLabels)
    : collect_(std::move(collect)),
      effects_(std::move(effects)),
      processLabels_(std::move(processLabels)) {
  stats_.Version = std::move(version);
}

void SharedCollection::Prime(const base::Context& ctx) {
  {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [this] { return !running_; });
    running_ = true;
  }
  collect(ctx);
  std::lock_guard lock(mu_);
  running_ = false;
  generation_++;
  ended_.notify_all();
}

std::shared_ptr<const Answer> SharedCollection::Get(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  const uint64_t arrived_at = generation_;
  for (;;) {
    if (stopped_) return nullptr;
    if (running_) {
      ended_.wait(lock, [this] { return !running_ || stopped_; });
      // The collection that ran when this scrape arrived answers it, unless it was the
      // priming one.
      if (!stopped_ && last_ && last_generation_ > arrived_at) return last_;
      continue;
    }
    if (last_ && effects_.now() - last_end_ < kShareFor) return last_;
    break;
  }
  running_ = true;
  lock.unlock();
  std::shared_ptr<const Answer> answer = collect(ctx);
  lock.lock();
  running_ = false;
  last_ = answer;
  last_generation_ = ++generation_;
  last_end_ = effects_.now();
  ended_.notify_all();
  return answer;
}

void SharedCollection::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  ended_.notify_all();
}

std::shared_ptr<const Answer> SharedCollection::collect(const base::Context& ctx) {
  const auto start = effects_.now();
  auto [snap, err] = collect_(ctx);
  stats_.ScrapeDurationSeconds = std::chrono::duration<double>(effects_.now() - start).count();
  stats_.Collections++;
  const int64_t ended_ms = effects_.wallNowMS();
  std::string problem = err ? err.Message() : "";
  for (const std::string& e : snap.Errs) problem += (problem.empty() ? "" : "; ") + e;
  if (problem.empty()) {
    stats_.LastSuccessUnixMS = ended_ms;
  } else {
    stats_.CollectionErrors++;
  }
  logChange(problem);

  base::StringWriter body;
  // A failed collection has no records to show; a collection that reported problems still
  // shows what it could read.
  const auto sample = static_cast<int64_t>(stats_.Collections);
  if (!err && processLabels_.empty()) {
    emit::Record(body, "prom", sample, ended_ms, snap);
    emit::PromEnergy(body, snap, nullptr);
  } else if (!err) {
    const std::vector<std::string> labels = ProcessLabelSets(snap, processLabels_);
    emit::PromRecord(body, sample, ended_ms, snap, labels);
    emit::PromEnergy(body, snap, &labels);
  }
  std::string text = body.Text();
  AppendExporterSeries(text, stats_);
  return std::make_shared<const Answer>(std::move(text));
}

void SharedCollection::logChange(const std::string& problem) {
  if (problem == logged_problem_) return;
  effects_.log(problem.empty() ? "collections succeed again" : "collection: " + problem);
  logged_problem_ = problem;
}

}  // namespace voltrim::serve
