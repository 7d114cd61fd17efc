#include "source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/writer.h"
#include "emit/emit.h"
#include "replay.h"
#include "sim.h"

namespace voltrim::oracle {
namespace {

namespace fs = std::filesystem;

// Three records as `voltrim --plain --format v2 --stream -i 500` writes them; the cards'
// power tells them apart.
std::string capture(int64_t interval_ms = 500) {
  base::StringWriter w;
  for (int i = 0; i < 3; i++) {
    snapshot::Snapshot s = simAt(1'750'000'000'000, 1);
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

TEST(Replay, SplitsCompleteRecords) {
  const std::string text = capture();
  EXPECT_EQ(splitRecords(text).size(), 3u);
  EXPECT_EQ(splitRecords("\n\n" + text + text.substr(0, 200)).size(), 3u);  // cut-off tail
  EXPECT_TRUE(splitRecords("zentrel plain v2\ncards=0\n").empty());
  EXPECT_EQ(splitRecords("a\r\nend_sample\r\n\r\nb\r\nend_sample").size(), 2u);
}

TEST(Replay, SlotFollowsTheClockAtTheCapturesInterval) {
  auto [c, err] = parseCapture(capture(), "cap");
  ASSERT_FALSE(err);
  ASSERT_EQ(c.Records.size(), 3u);
  EXPECT_EQ(c.IntervalMS, 500);
  struct {
    int64_t now;
    int64_t power;
  } cases[] = {{0, 100000},    {499, 100000},  {500, 100001}, {1499, 100002},
               {1500, 100000}, {4600, 100000}, {-1, 100002}};
  for (auto k : cases) EXPECT_EQ(c.At(k.now).GPUs.at(0).PowerMW, k.power) << k.now;
}

TEST(Replay, IntervalDefaultsToOneSecond) {
  auto [c, err] = parseCapture("x plain\ncards=0\nend_sample\n", "cap");
  ASSERT_FALSE(err);
  EXPECT_EQ(c.IntervalMS, 1000);
}

TEST(Replay, Errors) {
  EXPECT_EQ(parseCapture("", "cap.txt").second.Message(),
            "capture cap.txt holds no complete record");
  const std::string missing = (fs::temp_directory_path() / "voltrim-no-such-capture").string();
  auto [c, err] = loadCapture(missing);
  EXPECT_EQ(err.Message(), "reading capture " + missing + ": No such file or directory");
  auto [d, dir_err] = loadCapture(fs::temp_directory_path().string());
  EXPECT_TRUE(dir_err);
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
  auto [sim, err] = OpenSource(env({{kSourceVar, "sim"}, {kSimCardsVar, " 3 "}}),
                               [] { return int64_t{1'750'000'000'000}; });
  ASSERT_FALSE(err);
  auto [snap, cerr] = sim.Collect(base::Context::Background());
  EXPECT_FALSE(cerr);
  EXPECT_EQ(snap, simAt(1'750'000'000'000, 3));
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
    EXPECT_EQ(src.Collect(base::Context::Background()).first.GPUs.at(0).PowerMW,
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
      {{{kSourceVar, "sim"}, {kSimCardsVar, "0"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"0\" is not valid (use a whole number from 1 to 16)"},
      {{{kSourceVar, "sim"}, {kSimCardsVar, "17"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"17\" is not valid (use a whole number from 1 to 16)"},
      {{{kSourceVar, "sim"}, {kSimCardsVar, "two"}},
       "VOLTRIM_PROBE_SIM_CARDS=\"two\" is not valid (use a whole number from 1 to 16)"},
  };
  for (const auto& c : cases) {
    auto [src, err] = OpenSource(env(c.vars), [] { return int64_t{0}; });
    EXPECT_EQ(err.Message(), c.message);
  }
  EXPECT_EQ(simCards(env({})).first, 2);
  EXPECT_EQ(simCards(env({{kSimCardsVar, "16"}})).first, 16);
}

}  // namespace
}  // namespace voltrim::oracle
