// The dashboard says what its data is: this machine's cards, read natively or through the
// probe, a simulated fleet, or a replayed capture.
#include "frontend/source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "collect/native.h"
#include "collect/probe_collector.h"
#include "frontend/render.h"
#include "screen_fixtures.h"

namespace voltrim::frontend {
namespace {

using ::testing::HasSubstr;
using testing::row;
using ::testing::StartsWith;

TEST(Source, WordsOfEachSource) {
  using Kind = probe::SourceChoice::Kind;
  EXPECT_EQ(sourceWords({Kind::Native, ""}), "");
  EXPECT_EQ(sourceWords({Kind::Invalid, ""}), "");
  EXPECT_EQ(sourceWords({Kind::Sim, ""}), "simulated");
  EXPECT_EQ(sourceWords({Kind::Replay, "caps/a.v2"}), "replay of caps/a.v2");
  // A file name is outside text: no control character reaches the terminal.
  const std::string hostile = sourceWords({Kind::Replay, "x\x1b]0;PWN\a\n.v2"});
  EXPECT_EQ(hostile.find('\x1b'), std::string::npos) << hostile;
  EXPECT_EQ(hostile.find('\n'), std::string::npos) << hostile;
}

// voltrim on the probe collector shows what the probe it runs is told; on its own collector
// the variable means nothing to it.
TEST(Source, OfTheCollector) {
  std::map<std::string, std::string> env{{"VOLTRIM_PROBE_SOURCE", " Replay:cap.v2 "}};
  auto getenv = [&env](const std::string& k) { return env.count(k) ? env[k] : ""; };
  const auto probe = collect::NewProbe();
  const auto native = collect::NewNative().first;
  EXPECT_EQ(collectorSource(*probe, getenv), "replay of cap.v2");
  EXPECT_EQ(collectorSource(*native, getenv), "");
  env["VOLTRIM_PROBE_SOURCE"] = "sim";
  EXPECT_EQ(collectorSource(*probe, getenv), "simulated");
  env["VOLTRIM_PROBE_SOURCE"] = "";
  EXPECT_EQ(collectorSource(*probe, getenv), "");
}

TEST(Source, TitleAndHelpSayIt) {
  snapshot::Snapshot s;
  s.GPUs = {fixtures::fullCard(0)};
  struct Case {
    std::string kind, source, title, live;
  } cases[] = {
      {"native", "", "╭ ◆ Voltrim ─",
       " live   native, standalone telemetry from sysfs, hwmon, procfs and DRM"},
      {"probe", "", "╭ ◆ Voltrim ─",
       " live   this machine's telemetry, read through voltrim-probe"},
      {"native", "simulated", "╭ ◆ Voltrim · simulated ─",
       " live   simulated: a made-up fleet from voltrim-probe, no card is read"},
      {"probe", "replay of cap.v2", "╭ ◆ Voltrim · replay of cap.v2 ─",
       " live   replay of cap.v2: a capture played back by voltrim-probe, no card is read"},
  };
  for (const auto& c : cases) {
    viewInput in = testing::input(s, 100, 24);
    in.kind = c.kind;
    in.source = c.source;
    EXPECT_THAT(row(render(in), 1), StartsWith(c.title)) << c.source;
    in.help = true;
    EXPECT_THAT(row(render(in), 7), StartsWith(c.live)) << c.source;
  }
}

}  // namespace
}  // namespace voltrim::frontend
