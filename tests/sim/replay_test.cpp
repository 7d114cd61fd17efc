#include "sim/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/writer.h"
#include "emit/emit.h"
#include "sim/sim.h"

namespace voltrim::sim {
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

}  // namespace
}  // namespace voltrim::sim
