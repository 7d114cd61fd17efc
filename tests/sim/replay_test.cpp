#include "sim/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "base/writer.h"
#include "emit/emit.h"
#include "fixtures/tree.h"
#include "sim/capture.h"
#include "sim/sim.h"

namespace voltrim::sim {
namespace {

using fixtures::TempDir;
using fixtures::WriteFile;

constexpr int64_t kT0 = 1'750'000'000'000;

// Three records as `voltrim --plain --format v2 --stream -i 500` writes them; the cards'
// power tells them apart.
std::string capture(int64_t interval_ms = 500) {
  base::StringWriter w;
  for (int i = 0; i < 3; i++) {
    snapshot::Snapshot s = simAt(kT0, 1);
    s.IntervalMS = interval_ms;
    s.GPUs[0].PowerMW = 100000 + i;
    emit::Record(w, "v2", i + 1, kT0 + i * interval_ms, s);
  }
  return w.Text();
}

struct Found {
  std::string text;
  uint64_t offset;
  bool operator==(const Found&) const = default;
};

// The records the scanner finds in text fed in pieces of the given size.
std::vector<Found> scan(std::string_view text, size_t piece, bool* fits = nullptr) {
  std::vector<Found> out;
  auto found = [&out](std::string_view r, uint64_t off) { out.push_back({std::string(r), off}); };
  RecordScanner scanner(64);
  bool ok = true;
  for (size_t p = 0; ok && p < text.size(); p += piece) {
    ok = scanner.Feed(text.substr(p, piece), found);
  }
  if (ok) ok = scanner.Finish(found);
  if (fits) *fits = ok;
  return out;
}

TEST(RecordScanner, FindsCompleteRecordsWhateverThePieces) {
  struct {
    std::string text;
    std::vector<Found> want;
  } cases[] = {
      {"a\nend_sample\n\n\nb\nc\nend_sample\n",
       {{"a\nend_sample\n", 0}, {"b\nc\nend_sample\n", 15}}},
      {"\n \na\r\nend_sample\r\n\r\nb\r\nend_sample",
       {{"a\r\nend_sample\r\n", 3}, {"b\r\nend_sample", 20}}},
      {"a\nend_sample\nb\ncut off", {{"a\nend_sample\n", 0}}},
      {"  end_sample  \nx", {{"  end_sample  \n", 0}}},
      {"zentrel plain v2\ncards=0\n", {}},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
      bool fits = false;
      EXPECT_EQ(scan(c.text, piece, &fits), c.want) << testing::PrintToString(c.text) << piece;
      EXPECT_TRUE(fits);
    }
  }
}

TEST(RecordScanner, RefusesARecordOverItsLimit) {
  const std::string big = "a\n" + std::string(70, 'x') + "\nend_sample\n";
  const std::string long_line = std::string(70, 'x');  // no record has started
  for (const std::string& text : {big, "a\nend_sample\n" + big, long_line}) {
    for (size_t piece : {size_t{1}, size_t{1000}}) {
      bool fits = true;
      scan(text, piece, &fits);
      EXPECT_FALSE(fits) << text << piece;
    }
  }
  bool fits = false;
  EXPECT_EQ(scan("\n\n\n" + std::string(60, ' ') + "\na\nend_sample\n", 7, &fits).size(), 1u);
  EXPECT_TRUE(fits);  // blank lines between records count towards none
}

TEST(Capture, SlotFollowsTheClockAtTheCapturesInterval) {
  TempDir dir;
  WriteFile(dir / "cap", "\n\n" + capture() + capture().substr(0, 200));
  auto [c, err] = Capture::Open(dir / "cap");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(c->Records(), 3u);
  EXPECT_EQ(c->IntervalMS(), 500);
  struct {
    int64_t now;
    int64_t power;
  } cases[] = {{0, 100000},    {499, 100000},  {500, 100001}, {1499, 100002},
               {1500, 100000}, {4600, 100000}, {-1, 100002}};
  for (auto k : cases) {
    auto [snap, rerr] = c->Read(c->SlotAt(k.now));
    ASSERT_FALSE(rerr);
    EXPECT_EQ(snap.GPUs.at(0).PowerMW, k.power) << k.now;
  }
}

TEST(Capture, OnlyRecordsWithAHeaderCount) {
  TempDir dir;
  WriteFile(dir / "cap", "x plain\ncards=0\nend_sample\nnot a record\nend_sample\n");
  auto [c, err] = Capture::Open(dir / "cap");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(c->Records(), 1u);
  EXPECT_EQ(c->IntervalMS(), 1000);  // none given
}

TEST(Capture, RefusesWhatIsNotACapture) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "headless", "cards=1\nend_sample\n");
  WriteFile(dir / "big", "x plain\n" + std::string(2000, 'y') + "\nend_sample\n");
  fixtures::MakeFifo(dir / "fifo");
  const std::string p = dir.Path();
  struct {
    std::string path;
    std::string message;
  } cases[] = {
      {p + "/empty", "capture \"" + p + "/empty\" holds no complete record"},
      {p + "/headless", "capture \"" + p + "/headless\" holds no complete record"},
      {p + "/big", "reading capture \"" + p + "/big\": a record is larger than 1024 bytes"},
      {p + "/missing", "reading capture \"" + p + "/missing\": No such file or directory"},
      {p, "reading capture \"" + p + "\": Is a directory"},
      {p + "/fifo", "reading capture \"" + p + "/fifo\": not a regular file"},
      {"/dev/zero", "reading capture \"/dev/zero\": not a regular file"},
  };
  for (const auto& c : cases) {
    auto [capture, err] = Capture::Open(c.path, 1024);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_FALSE(capture);
  }
}

// A file cut by a crash keeps the complete records before its tail; the tail is told of once
// by its size. A tail of blank lines is no tail, and without a complete record there is nothing
// to replay.
TEST(Capture, RecordsBeforeAnUnreadableTailReplay) {
  TempDir dir;
  const std::string records = capture();
  struct {
    const char* name;
    std::string tail;
    uint64_t tail_bytes;
  } cases[] = {
      {"zeros over the record limit", std::string(20000, '\0'), 20000},
      {"zeros within it", std::string(5000, '\0'), 5000},
      {"a record cut short", "\n\n" + records.substr(0, 300), 300},
      {"a record over the limit", "x plain\n" + std::string(9000, 'y') + "\nend_sample\n", 9020},
      {"blank lines", "\n \n\n", 0},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "cap", records + c.tail);
    auto [cap, err] = Capture::Open(dir / "cap", 8192);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(cap->Records(), 3u) << c.name;
    EXPECT_EQ(cap->TailBytes(), c.tail_bytes) << c.name;
    EXPECT_EQ(cap->Read(2).first.GPUs.at(0).PowerMW, 100002) << c.name;
  }
  WriteFile(dir / "cap", records + std::string(20000, '\0'));
  EXPECT_EQ(Capture::Open(dir / "cap", 8192).first->TailNote(),
            "capture \"" + (dir / "cap") +
                "\": the last 20000 bytes hold no complete record and are left out");
  WriteFile(dir / "cap", records);
  EXPECT_EQ(Capture::Open(dir / "cap", 8192).first->TailNote(), "");
  WriteFile(dir / "cap", std::string(20000, '\0'));
  EXPECT_EQ(Capture::Open(dir / "cap", 8192).second.Message(),
            "reading capture \"" + (dir / "cap") + "\": a record is larger than 8192 bytes");
}

// Names with quotes, backslashes, control bytes, escapes and invalid UTF-8 come back from a
// capture exactly, so the replayed record is the captured one byte for byte.
TEST(Replay, HostileNamesReplayByteForByte) {
  const std::string names[] = {
      "say \"hi\"",
      "back\\slash\\",
      "tab\there",
      "esc \x1b[31mred\x1b[0m",
      "nl\nend_sample",
      "bad \xff\xfe utf8",
      "\u2028sep",
      " power_mw=1 name=\"x",
      "",
      "\\x41 is not an escape",
      "bell\a",
      "wide 漢字",
  };
  std::string text;
  std::vector<std::string> records;
  int64_t i = 0;
  for (const std::string& name : names) {
    snapshot::Snapshot s = simAt(kT0, 2);
    s.IntervalMS = 1000;
    s.GPUs[0].Name = name;
    s.GPUs[1].Link = name;
    s.Processes.at(0).Name = name;
    base::StringWriter w;
    emit::Record(w, "v2", i + 1, kT0 + i, s);
    records.push_back(w.Text());
    text += w.Text();
    i++;
  }
  TempDir dir;
  WriteFile(dir / "cap", text);
  int64_t now = 0;
  auto [replay, err] = OpenReplay(dir / "cap", [&now] { return now; });
  ASSERT_FALSE(err) << err.Message();
  for (i = 0; i < static_cast<int64_t>(records.size()); i++) {
    now = i * 1000;
    auto [snap, cerr] = replay->Collect(base::Context::Background());
    ASSERT_FALSE(cerr);
    EXPECT_EQ(snap.GPUs.at(0).Name, names[i]);
    base::StringWriter w;
    emit::Record(w, "v2", i + 1, kT0 + i, snap);
    EXPECT_EQ(w.Text(), records[static_cast<size_t>(i)]);
  }
}

TEST(Replay, FollowsItsClockAndNamesItself) {
  TempDir dir;
  WriteFile(dir / "cap", capture());
  int64_t now = 0;
  auto [replay, err] = OpenReplay(dir / "cap", [&now] { return now; });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(replay->Kind(), "native");
  for (int64_t t : {0, 500, 1000, 1500}) {
    now = t;
    auto [snap, cerr] = replay->Collect(base::Context::Background());
    EXPECT_FALSE(cerr);
    EXPECT_EQ(snap.GPUs.at(0).PowerMW, 100000 + (t / 500) % 3);
    EXPECT_EQ(snap.Source, "replay");
  }
  // A capture cut short after it was opened is an error, not a made-up record.
  WriteFile(dir / "cap", "");
  now = 500;
  auto [snap, cerr] = replay->Collect(base::Context::Background());
  EXPECT_EQ(cerr.Message(), "reading capture \"" + (dir / "cap") + "\": the file was cut short");
}

}  // namespace
}  // namespace voltrim::sim
