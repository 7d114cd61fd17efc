#include "probe_program/source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/writer.h"
#include "emit/emit.h"
#include "sim/sim.h"
#include "sim/sim_collector.h"

namespace voltrim::probe_program {
namespace {

namespace fs = std::filesystem;

// Three records as `voltrim --plain --format v2 --stream -i 500` writes them; the cards'
// power tells them apart.
std::string capture(int64_t interval_ms = 500) {
  base::StringWriter w;
  for (int i = 0; i < 3; i++) {
    snapshot::Snapshot s = sim::simAt(1'750'000'000'000, 1);
    s.IntervalMS = interval_ms;
    s.GPUs[0].PowerMW = 100000 + i;
    emit::Record(w, "v2", i + 1, 1'750'000'000'000 + i * interval_ms, s);
  }
  return w.Text();
}

base::GetenvFunc env(std::map<std::string, std::string> vars) {
  return [vars](const std::string& k) {
    auto it = vars.find(k);
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(Source, Kinds) {
  struct {
    const char* value;
    const char* name;
  } cases[] = {{"", "native"}, {" Native ", "native"}, {"SIM", "sim"}, {"sim", "sim"}};
  for (auto c : cases) {
    auto [src, err] = OpenSource(env({{kSourceVar, c.value}}), [] { return int64_t{0}; });
    ASSERT_FALSE(err) << c.value << ": " << err.Message();
    EXPECT_EQ(src.Name, c.name) << c.value;
  }
  auto [sim, err] = OpenSource(env({{kSourceVar, "sim"}, {sim::kSimCardsVar, " 3 "}}),
                               [] { return int64_t{1'750'000'000'000}; });
  ASSERT_FALSE(err);
  auto [snap, cerr] = sim.Collector->Collect(base::Context::Background());
  EXPECT_FALSE(cerr);
  // The fleet with its jobs, and the account of its energy just opened.
  snapshot::Snapshot want = sim::simAt(1'750'000'000'000, 3, true);
  for (auto& g : want.GPUs) g.Energy.Known = true;
  for (auto& p : want.Processes) p.EnergyUJ = 0;
  EXPECT_EQ(snap, want);
}

// The sources that split their energy take the idle power given by hand, and refuse one that
// does not read; a replay splits nothing and does not look.
TEST(Source, IdleWatts) {
  const auto clock = [] { return int64_t{1'750'000'000'000}; };
  for (const char* source : {"native", "sim"}) {
    auto [src, err] =
        OpenSource(env({{kSourceVar, source}, {"VOLTRIM_IDLE_WATTS", "lots"}}), clock);
    EXPECT_EQ(err.Message(),
              "VOLTRIM_IDLE_WATTS=\"lots\" is not valid (use watts from 0 to 1000, such as 25 or "
              "31.5)")
        << source;
  }
  auto [sim, err] = OpenSource(env({{kSourceVar, "sim"}, {"VOLTRIM_IDLE_WATTS", "24.5"}}), clock);
  ASSERT_FALSE(err);
  for (const auto& g : sim.Collector->Collect(base::Context::Background()).first.GPUs) {
    EXPECT_EQ(g.Energy.IdleMW, 24'500);
  }
}

TEST(Source, ReplayFollowsItsClock) {
  const std::string path =
      (fs::temp_directory_path() / ("voltrim-source-capture-" + std::to_string(::getpid())))
          .string();
  std::ofstream(path) << capture();
  int64_t now = 0;
  auto [src, err] = OpenSource(env({{kSourceVar, "replay:" + path}}), [&now] { return now; });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(src.Name, "replay");
  for (int64_t t : {0, 500, 1000, 1500}) {
    now = t;
    EXPECT_EQ(src.Collector->Collect(base::Context::Background()).first.GPUs.at(0).PowerMW,
              100000 + (t / 500) % 3);
  }
  fs::remove(path);
}

TEST(Source, Errors) {
  struct {
    std::map<std::string, std::string> vars;
    const char* message;
  } cases[] = {
      {{{kSourceVar, "fake"}},
       "VOLTRIM_PROBE_SOURCE=\"fake\" is not valid (use \"native\", \"sim\" or \"replay:PATH\")"},
      {{{kSourceVar, "replay:"}},
       "VOLTRIM_PROBE_SOURCE=\"replay:\" is not valid (use \"native\", \"sim\" or "
       "\"replay:PATH\")"},
      {{{kSourceVar, "sim:4"}},
       "VOLTRIM_PROBE_SOURCE=\"sim:4\" is not valid (use \"native\", \"sim\" or \"replay:PATH\")"},
      {{{kSourceVar, "sim"}, {sim::kSimCardsVar, "0"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"0\" is not valid (use a whole number from 1 to 16)"},
      {{{kSourceVar, "sim"}, {sim::kSimCardsVar, "17"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"17\" is not valid (use a whole number from 1 to 16)"},
      {{{kSourceVar, "sim"}, {sim::kSimCardsVar, "two"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"two\" is not valid (use a whole number from 1 to 16)"},
  };
  for (const auto& c : cases) {
    auto [src, err] = OpenSource(env(c.vars), [] { return int64_t{0}; });
    EXPECT_EQ(err.Message(), c.message);
  }
  EXPECT_EQ(sim::simCards(env({})).first, 2);
  EXPECT_EQ(sim::simCards(env({{sim::kSimCardsVar, "16"}})).first, 16);
}

}  // namespace
}  // namespace voltrim::probe_program
