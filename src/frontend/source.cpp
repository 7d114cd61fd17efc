#include "frontend/source.h"

#include "term/style/sanitize.h"

namespace voltrim::frontend {
namespace {

constexpr const char* kSimulated = "simulated";
constexpr const char* kReplayOf = "replay of ";

}  // namespace

std::string sourceWords(const probe::SourceChoice& choice) {
  switch (choice.kind) {
    case probe::SourceChoice::Kind::Sim:
      return kSimulated;
    case probe::SourceChoice::Kind::Replay:
      return kReplayOf + term::Sanitize(choice.path);
    case probe::SourceChoice::Kind::Native:
    case probe::SourceChoice::Kind::Invalid:  // the probe refuses it: its error shows instead
      break;
  }
  return "";
}

std::string collectorSource(const collect::Collector& coll, const base::GetenvFunc& getenv) {
  if (coll.Kind() != "probe" || !getenv) return "";
  return sourceWords(probe::ParseSource(getenv(probe::kSourceVar)));
}

std::string headerTitle(const viewInput& in) {
  std::string title = "◆ Voltrim";
  if (!in.source.empty()) title += " · " + in.source;
  return title;
}

std::string liveText(const viewInput& in) {
  if (in.remote) {
    return "the fleet " + in.source + " knows: a few queries a refresh, charts from its history";
  }
  if (in.source == kSimulated) {
    return "simulated: a made-up fleet from voltrim-probe, no card is read";
  }
  if (in.source.starts_with(kReplayOf)) {
    return in.source + ": a capture played back by voltrim-probe, no card is read";
  }
  if (in.kind == "probe") {
    return "this machine's telemetry, read through voltrim-probe (parity/debug)";
  }
  return "native, standalone telemetry from sysfs, hwmon, procfs and DRM";
}

}  // namespace voltrim::frontend
