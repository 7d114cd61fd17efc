// The sampling loop, driven by a fake collector and a fake clock.
#include "emit/emit.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/writer.h"
#include "emit/format.h"
#include "fixtures/processes.h"
#include "fixtures/wait.h"

namespace voltrim::emit {
namespace {

using namespace std::chrono_literals;

// Each collection returns a card whose PCI text names the call, so records can be told apart;
// every collection and clock read is logged in order.
struct FakeSource {
  int calls = 0;
  int fail_at = 0;    // the call that fails, 0 for none
  int cancel_at = 0;  // the call during which the context is cancelled, 0 for none
  base::Context::CancelFunc cancel;
  std::vector<std::string> events;

  static snapshot::Snapshot snapshotFor(int call) {
    snapshot::Snapshot s;
    snapshot::GPU g;
    g.PCI = "call" + std::to_string(call);
    s.GPUs = {g};
    s.IntervalMS = 77;  // overwritten by the driver
    return s;
  }

  CollectFunc collect() {
    return [this](const base::Context&) -> std::pair<snapshot::Snapshot, base::Error> {
      calls++;
      events.push_back("collect");
      if (calls == cancel_at) cancel();
      if (calls == fail_at) return {{}, base::Error::New("card went away")};
      return {snapshotFor(calls), {}};
    };
  }
};

// Fixture: a fake clock ticking from 1000 on each read, an ordinary user's ID.
class RunTest : public ::testing::Test {
 protected:
  std::pair<int, base::Error> run(const cli::EmitOptions& opts,
                                  const base::Context& ctx = base::Context::Background()) {
    return emit::Run(ctx, out_, source_.collect(), opts, effects_);
  }

  // What the driver should write for the collection made on the given call.
  static std::string recordOf(const std::string& format, int64_t sample, int call, int64_t ts,
                              int64_t interval_ms) {
    auto snap = FakeSource::snapshotFor(call);
    snap.IntervalMS = interval_ms;
    base::StringWriter w;
    Record(w, format, sample, ts, snap, ordinaryUser());
    return w.Text();
  }

  static cli::EmitOptions options(std::string format, bool stream, int64_t count,
                                  std::chrono::nanoseconds interval = 1ms) {
    cli::EmitOptions o;
    o.Format = std::move(format);
    o.Stream = stream;
    o.Count = count;
    o.Interval = interval;
    return o;
  }

  static Effects ordinaryUser() {
    Effects e;
    e.effectiveUID = [] { return 1000u; };
    return e;
  }
  // An ordinary user's, with a fake clock ticking from 1000 on each read.
  Effects clocked() {
    Effects e = ordinaryUser();
    e.nowMS = [this] {
      source_.events.push_back("now");
      return 1000 + static_cast<int64_t>(clock_reads_++);
    };
    return e;
  }

  FakeSource source_;
  base::StringWriter out_;
  size_t clock_reads_ = 0;
  const Effects effects_ = clocked();
};

TEST_F(RunTest, SingleSampleIgnoresCountAndDiscardsThePrimingSnapshot) {
  auto [code, err] = run(options("v2", false, 3));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(out_.Text(), recordOf("v2", 1, 2, 1000, 1));
  EXPECT_EQ(source_.events, (std::vector<std::string>{"collect", "collect", "now"}));
}

TEST_F(RunTest, StreamWithCountWritesNumberedRecordsBackToBack) {
  auto [code, err] = run(options("v1", true, 3));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(out_.Text(), recordOf("v1", 1, 2, 1000, 1) + recordOf("v1", 2, 3, 1001, 1) +
                             recordOf("v1", 3, 4, 1002, 1));
  EXPECT_EQ(source_.events, (std::vector<std::string>{"collect", "collect", "now", "collect", "now",
                                                      "collect", "now"}));
}

// Each record reaches the stream whole, in one write: a pipe reader never gets part of one,
// and a record costs one system call.
TEST_F(RunTest, EachRecordIsOneWrite) {
  struct PieceWriter : base::Writer {
    std::vector<std::string> pieces;
    void Write(std::string_view text) override { pieces.emplace_back(text); }
  };
  for (std::string format : {"v1", "v2", "prom", "json"}) {
    PieceWriter w;
    FakeSource source;
    clock_reads_ = 0;
    emit::Run(base::Context::Background(), w, source.collect(), options(format, true, 3), effects_);
    ASSERT_EQ(w.pieces.size(), 3u) << format;
    for (int i = 1; i <= 3; i++) {
      EXPECT_EQ(w.pieces[i - 1], recordOf(format, i, i + 1, 1000 + i - 1, 1)) << format;
    }
  }
}

TEST_F(RunTest, IntervalMSIsTheIntervalInWholeMilliseconds) {
  struct Case {
    std::chrono::nanoseconds interval;
    std::string want;
  };
  const std::vector<Case> cases = {
      {1ms, "cards=1 interval_ms=1 units=raw\n"},
      {2500us, "cards=1 interval_ms=2 units=raw\n"},
      {500us, "cards=1 interval_ms=1000 units=raw\n"},  // 0 ms, which the writer shows as 1000
  };
  for (const auto& c : cases) {
    base::StringWriter w;
    FakeSource source;
    emit::Run(base::Context::Background(), w, source.collect(), options("v2", false, 0, c.interval),
              effects_);
    EXPECT_NE(w.Text().find(c.want), std::string::npos) << w.Text();
  }
}

// A non-positive interval means the default one second, not "no pause": a short deadline ends
// the run during the pause, before anything is written.
TEST_F(RunTest, NonPositiveIntervalPausesTheDefaultSecond) {
  for (std::chrono::nanoseconds interval : {0ns, std::chrono::nanoseconds(-5ms)}) {
    FakeSource source;
    base::StringWriter w;
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 20ms);
    auto [code, err] =
        emit::Run(ctx, w, source.collect(), options("v1", true, 0, interval), effects_);
    cancel();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(err);
    EXPECT_EQ(w.Text(), "");
    EXPECT_EQ(source.calls, 1);
  }
}

TEST_F(RunTest, ZeroIntervalRecordsOneSecond) {
  run(options("v2", false, 0, 0ns));
  EXPECT_EQ(out_.Text(), recordOf("v2", 1, 2, 1000, 1000));
}

TEST_F(RunTest, CancelDuringPauseKeepsFinishedRecordsAndStartsNoOther) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  source_.cancel = cancel;
  source_.cancel_at = 3;  // during the collection of record 2: record 2 is still completed
  auto [code, err] = run(options("v2", true, 0), ctx);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(out_.Text(), recordOf("v2", 1, 2, 1000, 1) + recordOf("v2", 2, 3, 1001, 1));
  EXPECT_EQ(source_.calls, 3);
}

TEST_F(RunTest, CancelledBeforeTheFirstPauseWritesNothing) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  auto [code, err] = run(options("v1", false, 0), ctx);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(out_.Text(), "");
  EXPECT_EQ(source_.calls, 1);  // the priming call still happens
}

TEST_F(RunTest, FailingCollectionEndsWithItsErrorAfterCompleteRecords) {
  struct Case {
    bool stream;
    int fail_at;
    int records;
  };
  const std::vector<Case> cases = {
      {false, 1, 0},  // priming
      {false, 2, 0},
      {true, 1, 0},
      {true, 4, 2},
  };
  for (const auto& c : cases) {
    FakeSource source;
    source.fail_at = c.fail_at;
    base::StringWriter w;
    auto [code, err] = emit::Run(base::Context::Background(), w, source.collect(),
                                 options("v2", c.stream, 0), effects_);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.Message(), "card went away");
    EXPECT_EQ(source.calls, c.fail_at);
    std::string want;
    for (int i = 1; i <= c.records; i++) want += recordOf("v2", i, i + 1, 1000 + i - 1, 1);
    EXPECT_EQ(w.Text(), want) << "fail at " << c.fail_at;
    clock_reads_ = 0;
  }
}

TEST(Record, ChoosesTheWriterByExactName) {
  struct Case {
    std::string format, opening;
  };
  const std::vector<Case> cases = {
      {"v1", "zentrel plain v1 "},
      {"v2", "zentrel plain v2 "},
      {"prom", "# --- zentrel sample="},
      {"V2", "zentrel plain v1 "},
      {"", "zentrel plain v1 "},
      {"PROM", "zentrel plain v1 "},
      {"json", "{\"version\":1,\"host\":null,\"sample\":1,"},
      {"JSON", "zentrel plain v1 "},
  };
  for (const auto& c : cases) {
    base::StringWriter w;
    Record(w, c.format, 1, 2, snapshot::Snapshot{});
    EXPECT_TRUE(w.Text().starts_with(c.opening)) << "format \"" << c.format << "\"";
  }
}

TEST(SleepCtx, ElapsesOrStopsOnCancel) {
  EXPECT_TRUE(sleepCtx(base::Context::Background(), 1ms));
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  EXPECT_FALSE(sleepCtx(ctx, 1h));
}

// The longest intervals the flags accept end only by cancellation, not at once because the
// wake-up time wrapped around.
TEST(SleepCtx, LongestIntervalsWaitForCancel) {
  for (auto d :
       {std::chrono::nanoseconds(9223372036854'000'000), std::chrono::nanoseconds::max()}) {
    auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
    // Cancelled only once asleep: a wait that ended at once would be over before.
    std::thread t([cancel = cancel, sleeper = ::gettid()] {
      EXPECT_TRUE(fixtures::WaitUntil([&] { return fixtures::AsleepIn(sleeper).nr == SYS_futex; }));
      cancel();
    });
    EXPECT_FALSE(sleepCtx(ctx, d)) << d.count();
    t.join();
  }
}

// A stream that stops taking text ends the run after the record it failed on, with the
// reason; in a stream no further collection is made.
TEST_F(RunTest, FailedWriteEndsTheRunWithItsReason) {
  struct BrokenWriter : base::Writer {
    int writes = 0;
    void Write(std::string_view) override { writes++; }
    base::Error Err() const override {
      return writes > 0 ? base::Error::FromErrno(ENOSPC) : base::Error();
    }
  };
  for (bool stream : {false, true}) {
    BrokenWriter w;
    FakeSource source;
    auto [code, err] = emit::Run(base::Context::Background(), w, source.collect(),
                                 options("v2", stream, 5), effects_);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.Message(), "writing output: No space left on device");
    EXPECT_EQ(source.calls, 2) << "stream " << stream;
  }
}

}  // namespace
}  // namespace voltrim::emit
