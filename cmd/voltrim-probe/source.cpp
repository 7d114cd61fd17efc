#include "probe_program/source.h"

#include <unistd.h>

#include "base/text.h"
#include "base/writer.h"
#include "collect/native.h"
#include "energy/idle.h"
#include "probe/probe.h"
#include "sim/replay.h"
#include "sim/sim_collector.h"

namespace voltrim::probe_program {

namespace {

using base::Error;

std::pair<Source, Error> simSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  auto [cards, err] = sim::simCards(getenv);
  if (err) return {Source{}, err};
  auto [idleMW, idleErr] = energy::ParseIdleWatts(getenv(energy::kIdleWattsVar));
  if (idleErr) return {Source{}, idleErr};
  return {Source{"sim",
                 std::make_unique<sim::SimCollector>(cards, std::move(nowMS), idleMW),
                 {},
                 {probe::SourceChoice::Kind::Sim, ""}},
          Error()};
}

std::pair<Source, Error> replaySource(const probe::SourceChoice& choice, base::ClockFunc nowMS) {
  auto [replay, err] = sim::OpenReplay(choice.path, std::move(nowMS));
  if (err) return {Source{}, err};
  std::string note = replay->TailNote();
  return {Source{"replay", std::move(replay), std::move(note), choice}, Error()};
}

}  // namespace

std::pair<Source, Error> OpenSource(const base::GetenvFunc& getenv, base::ClockFunc nowMS) {
  const std::string raw = getenv(kSourceVar);
  const probe::SourceChoice choice = probe::ParseSource(raw);
  switch (choice.kind) {
    case probe::SourceChoice::Kind::Native: {
      auto [native, err] = collect::NewNative(getenv);
      if (err) return {Source{}, err};
      return {Source{"native", std::move(native), {}, choice}, Error()};
    }
    case probe::SourceChoice::Kind::Sim:
      return simSource(getenv, std::move(nowMS));
    case probe::SourceChoice::Kind::Replay:
      return replaySource(choice, std::move(nowMS));
    case probe::SourceChoice::Kind::Invalid:
      break;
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
