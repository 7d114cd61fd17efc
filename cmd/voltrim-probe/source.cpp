#include "probe_program/source.h"

#include <unistd.h>

#include "base/text.h"
#include "base/writer.h"
#include "collect/native.h"
#include "probe/probe.h"
#include "sim/replay.h"
#include "sim/sim_collector.h"

namespace voltrim::probe_program {

namespace {

using base::Error;

std::pair<Source, Error> simSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  auto [cards, err] = sim::simCards(getenv);
  if (err) return {Source{}, err};
  return {Source{"sim", std::make_unique<sim::SimCollector>(cards, std::move(nowMS)), {}}, Error()};
}

std::pair<Source, Error> replaySource(const std::string& path, base::ClockFunc nowMS) {
  auto [replay, err] = sim::OpenReplay(path, std::move(nowMS));
  if (err) return {Source{}, err};
  std::string note = replay->TailNote();
  return {Source{"replay", std::move(replay), std::move(note)}, Error()};
}

}  // namespace

std::pair<Source, Error> OpenSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  const std::string raw = getenv(kSourceVar);
  const std::string v(base::TrimSpace(raw));
  const size_t colon = v.find(':');
  const bool bare = colon == std::string::npos;
  const std::string kind = base::ToLower(v.substr(0, colon));
  if (v.empty() || (bare && kind == "native"))
    return {Source{"native", collect::NewNative(), {}}, Error()};
  if (bare && kind == "sim") return simSource(getenv, std::move(nowMS));
  if (!bare && kind == "replay" && colon + 1 < v.size()) {
    return replaySource(v.substr(colon + 1), std::move(nowMS));
  }
  return {Source{}, Error::New(std::string(kSourceVar) + "=" + base::Quote(raw) +
                               " is not valid (use \"native\", \"sim\" or \"replay:PATH\")")};
}

std::pair<Source, Error> OpenSourceAndTell() {
  auto opened = OpenSource(base::Getenv, base::WallNowMS);
  if (!opened.first.Note.empty()) {
    base::FdWriter(STDERR_FILENO)
        .Write(std::string(probe::kProbeName) + ": " + opened.first.Note + "\n");
  }
  return opened;
}

}  // namespace voltrim::probe_program
