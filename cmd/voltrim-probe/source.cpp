#include "source.h"

#include <memory>

#include "base/text.h"
#include "gpu/collector.h"
#include "replay.h"
#include "sim.h"

namespace voltrim::oracle {

namespace {

using base::Error;
using snapshot::Snapshot;

Source nativeSource() {
  std::shared_ptr<gpu::Collector> c = gpu::New(gpu::Options{});
  return {"native", [c](const base::Context& ctx) { return c->Collect(ctx); }};
}

std::pair<Source, Error> simSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  auto [cards, err] = simCards(getenv);
  if (err) return {Source{}, err};
  // cards by an init-capture: clang 14 cannot capture a structured binding by name.
  return {Source{"sim",
                 [cards = cards, nowMS](const base::Context&) {
                   return std::pair{simAt(nowMS(), cards), Error()};
                 }},
          Error()};
}

std::pair<Source, Error> replaySource(const std::string& path, base::ClockFunc nowMS) {
  auto [capture, err] = loadCapture(path);
  if (err) return {Source{}, err};
  auto shared = std::make_shared<const Capture>(std::move(capture));
  return {Source{"replay",
                 [shared, nowMS](const base::Context&) {
                   return std::pair{shared->At(nowMS()), Error()};
                 }},
          Error()};
}

}  // namespace

std::pair<int, Error> simCards(const base::GetenvFunc& getenv) {
  const std::string raw = getenv(kSimCardsVar);
  const std::string_view v = base::TrimSpace(raw);
  if (v.empty()) return {kSimDefaultCards, Error()};
  int64_t n;
  if (!base::ParseInt64(v, &n) || n < kSimMinCards || n > kSimMaxCards) {
    return {0, Error::New(std::string(kSimCardsVar) + "=" + base::Quote(raw) +
                          " is not valid (use a whole number from 1 to 16)")};
  }
  return {static_cast<int>(n), Error()};
}

std::pair<Source, Error> OpenSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  const std::string raw = getenv(kSourceVar);
  const std::string v(base::TrimSpace(raw));
  const size_t colon = v.find(':');
  const bool bare = colon == std::string::npos;
  const std::string kind = base::ToLower(v.substr(0, colon));
  if (v.empty() || (bare && kind == "native")) return {nativeSource(), Error()};
  if (bare && kind == "sim") return simSource(getenv, nowMS);
  if (!bare && kind == "replay" && colon + 1 < v.size()) {
    return replaySource(v.substr(colon + 1), nowMS);
  }
  return {Source{}, Error::New(std::string(kSourceVar) + "=" + base::Quote(raw) +
                               " is not valid (use \"native\", \"sim\" or \"replay:PATH\")")};
}

}  // namespace voltrim::oracle
