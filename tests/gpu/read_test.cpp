#include "gpu/read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fixtures/tree.h"

namespace voltrim::gpu {
namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;
using fixtures::WriteFile;

TEST(Read, TrimKeepsLeadingSpaceAndDropsTrailing) {
  TempDir d;
  WriteFile(d / "a", "  gt-c6 \t\r\n\n");
  EXPECT_EQ(readTrim(d / "a"), "  gt-c6");
  EXPECT_EQ(readTrim(d / "missing"), std::nullopt);
}

TEST(Read, Numbers) {
  TempDir d;
  struct {
    std::string text;
    std::optional<int64_t> i;
    std::optional<uint64_t> u;
  } cases[] = {
      {" 42\n", 42, 42},
      {"-5000\n", -5000, std::nullopt},
      {"4x", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, 18446744073709551615u},
  };
  for (const auto& c : cases) {
    WriteFile(d / "n", c.text);
    EXPECT_EQ(readInt64(d / "n"), c.i) << c.text;
    EXPECT_EQ(readUint64(d / "n"), c.u) << c.text;
  }
}

TEST(Read, ListDirSortsByteWise) {
  TempDir d;
  for (const char* n : {"card2", "card10", "card1"}) WriteFile(d / n, "");
  EXPECT_EQ(listDir(d.Path()), (std::vector<std::string>{"card1", "card10", "card2"}));
  EXPECT_EQ(listDir(d / "missing"), std::nullopt);
}

// A reader that blocks until released, counting how often it was started.
struct BlockingReader {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> started{0};

  std::function<std::optional<int64_t>()> fn() {
    return [this]() -> std::optional<int64_t> {
      started++;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return released; });
      return 1234;
    };
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

void waitIdle(const std::atomic<bool>& busy) {
  for (int i = 0; i < 5000 && busy.load(); i++) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(busy.load());
}

TEST(TimedRead, AnswerInTime) {
  auto busy = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(timedRead([] { return std::optional<int64_t>(7); }, 10s, busy), 7);
  EXPECT_FALSE(busy->load());  // cleared before the answer is handed over
  EXPECT_EQ(timedRead([] { return std::optional<int64_t>(); }, 10s, busy), std::nullopt);
}

TEST(TimedRead, StuckReadIsNeverStartedTwice) {
  auto busy = std::make_shared<std::atomic<bool>>(false);
  auto reader = std::make_shared<BlockingReader>();
  auto call = [&] { return timedRead([reader] { return reader->fn()(); }, 20ms, busy); };
  EXPECT_EQ(call(), std::nullopt);  // timed out
  EXPECT_EQ(call(), std::nullopt);  // still stuck: no new reader
  EXPECT_EQ(call(), std::nullopt);
  EXPECT_TRUE(busy->load());
  reader->release();
  waitIdle(*busy);
  EXPECT_EQ(reader->started.load(), 1);
  // Once the stuck read has returned, reads start again; the late answer was discarded.
  EXPECT_EQ(timedRead([] { return std::optional<int64_t>(5); }, 10s, busy), 5);
}

TEST(TimedRead, FifoThatNeverAnswers) {
  TempDir d;
  fixtures::MakeFifo(d / "fan1_input");
  auto busy = std::make_shared<std::atomic<bool>>(false);
  EXPECT_EQ(readInt64Timeout(d / "fan1_input", 20ms, busy), std::nullopt);
  // Let the blocked reader go: a writer that writes a value and closes.
  std::thread([path = d / "fan1_input"] { WriteFile(path, "1500\n"); }).join();
  waitIdle(*busy);
}

}  // namespace
}  // namespace voltrim::gpu
