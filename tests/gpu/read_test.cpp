#include "gpu/read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/unique_fd.h"
#include "fixtures/tree.h"
#include "fixtures/wait.h"
#include "gpu/dents.h"
#include "gpu/fdinfo.h"
#include "gpu/timed_read.h"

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

// Attributes that are no attributes: a device that never ends, a FIFO with or without a
// writer, and a regular file beyond the cap. None gives a value, and none hangs.
TEST(Read, BoundedAndNonBlocking) {
  TempDir d;
  fixtures::Symlink("/dev/zero", d / "zero");
  fixtures::MakeFifo(d / "fifo");
  WriteFile(d / "big", std::string(kMaxAttrBytes, '7'));
  WriteFile(d / "huge", std::string(kMaxAttrBytes + 1, '7'));
  EXPECT_EQ(readTrim(d / "zero"), std::nullopt);
  EXPECT_EQ(readInt64(d / "zero"), std::nullopt);
  EXPECT_EQ(readInt64(d / "fifo"), std::nullopt);
  EXPECT_EQ(readTrim(d / "big")->size(), kMaxAttrBytes);
  EXPECT_EQ(readTrim(d / "huge"), std::nullopt);

  // A writer that holds the FIFO open and says nothing, or not enough: no value, at once.
  base::UniqueFd w(::open((d / "fifo").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(w);
  EXPECT_EQ(readUint64(d / "fifo"), std::nullopt);
  ASSERT_EQ(::write(w.get(), "42", 2), 2);
  EXPECT_EQ(readUint64(d / "fifo"), std::nullopt);
}

TEST(Read, ListDirSortsByteWise) {
  TempDir d;
  for (const char* n : {"card2", "card10", "card1"}) WriteFile(d / n, "");
  EXPECT_EQ(listDir(d.Path()), (std::vector<std::string>{"card1", "card10", "card2"}));
  EXPECT_EQ(listDir(d / "missing"), std::nullopt);
}

// Every entry of directories far larger than the buffer, on procfs (a process's descriptors
// and the process list) and on the temporary directory's file system: listings that take
// many batches still end only at their end.
TEST(Dents, ListingsLargerThanTheBufferAreReadWhole) {
  std::vector<base::UniqueFd> held;
  for (int i = 0; i < 300; i++) held.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  TempDir d;
  for (int i = 0; i < 500; i++) WriteFile(d / ("entry-" + std::to_string(i)), "");
  for (const std::string& dir : {std::string("/proc/self/fd"), std::string("/proc"), d.Path()}) {
    const auto want = listDir(dir);
    ASSERT_TRUE(want) << dir;
    base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd) << dir;
    if (dir.starts_with("/proc")) {
      EXPECT_TRUE(fillsBatches(fd.get())) << dir;
    }
    std::vector<char> buf(2 * kMaxDirent);
    std::vector<std::string> got;
    ASSERT_TRUE(forEachEntry(fd.get(), buf, fillsBatches(fd.get()),
                             [&](const char* name, uint64_t) { got.emplace_back(name); }));
    std::sort(got.begin(), got.end());
    if (dir == "/proc") {
      EXPECT_GT(got.size(), 40u);  // processes come and go meanwhile: compare the fixed part
      for (const char* fixed : {"self", "thread-self", "1", "meminfo", "sys"}) {
        EXPECT_TRUE(std::binary_search(got.begin(), got.end(), fixed)) << fixed;
      }
      continue;
    }
    EXPECT_EQ(got, *want) << dir;
    EXPECT_GT(got.size(), 300u) << dir;
  }
}

// Attributes and fdinfo files larger than the buffer their first read uses are read whole.
TEST(Read, FilesLargerThanTheFirstReadAreReadWhole) {
  TempDir d;
  std::string text(20000, 'x');
  text += "42";
  WriteFile(d / "attr", text + "\n");
  EXPECT_EQ(readTrim(d / "attr"), text);
  std::string fdinfo;
  while (fdinfo.size() < 2 * kMaxFdinfoLine) fdinfo += "pad:\t0\n";
  fdinfo += "drm-client-id:\t77\n";
  WriteFile(d / "fdinfo", fdinfo);
  EXPECT_EQ(parseFdinfo(d / "fdinfo").clientID, 77u);
}

// A reader whose every read blocks until released, counting how often it was started.
struct BlockingReader {
  std::mutex mu;
  std::condition_variable cv;
  int releases = 0;
  std::atomic<int> started{0};

  TimedReads::ReadFunc fn() {
    return [this]() -> std::optional<int64_t> {
      const int me = ++started;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return releases >= me; });
      return 1234;
    };
  }
  void release() {
    std::lock_guard lock(mu);
    releases++;
    cv.notify_all();
  }
};

using Answers = std::vector<std::optional<int64_t>>;

// One round: start the wanted slots, wait at most timeout.
Answers round(TimedReads& r, std::vector<bool> wanted, std::chrono::nanoseconds timeout) {
  Answers got;
  r.Start(wanted);
  r.Await(TimedReads::Clock::now() + timeout, got);
  return got;
}

void waitIdle(const TimedReads& r, size_t slot) {
  ASSERT_TRUE(fixtures::WaitUntil([&] { return !r.Busy(slot); }));
}

// A round that nothing holds up is read by one worker, the same one every time, never by the
// caller; only the slots asked for are read.
TEST(TimedReads, OneWorkerReadsARoundNothingHoldsUp) {
  std::mutex mu;
  std::condition_variable read;
  std::set<std::thread::id> threads;
  std::vector<int> calls(3);
  int total = 0;
  std::vector<TimedReads::ReadFunc> reads;
  for (int i = 0; i < 3; i++) {
    reads.push_back([&, i]() -> std::optional<int64_t> {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      total++;
      read.notify_all();
      if (++calls[i] % 2 == 0) return std::nullopt;
      return 100 * i + calls[i];
    });
  }
  TimedReads r(reads);
  // The caller comes for the answers once the reads are made, as a collection does.
  const auto roundDone = [&](std::vector<bool> wanted) {
    const int before = [&] {
      std::lock_guard lock(mu);
      return total;
    }();
    const auto n = static_cast<int>(std::count(wanted.begin(), wanted.end(), true));
    r.Start(wanted);
    {
      std::unique_lock lock(mu);
      read.wait(lock, [&] { return total == before + n; });
    }
    Answers got;
    r.Await(TimedReads::Clock::now() + 10s, got);
    return got;
  };
  EXPECT_EQ(roundDone({true, true, true}), (Answers{1, 101, 201}));
  EXPECT_EQ(roundDone({true, false, true}), (Answers{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(roundDone({true, true, true}), (Answers{3, std::nullopt, 203}));
  EXPECT_EQ(roundDone({}), (Answers{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(calls, (std::vector<int>{3, 2, 3}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A read stuck in the driver: the round ends at its deadline (it ends at all, with the read
// still under way), the stuck read is never started again while it lasts, and the other slot
// is read all the same. Once it returns, its late answer is dropped and it is read again.
TEST(TimedReads, StuckReadIsNeverStartedTwice) {
  auto blocking = std::make_shared<BlockingReader>();
  std::atomic<int> others{0};
  TimedReads r({blocking->fn(), [&]() -> std::optional<int64_t> { return ++others; }});
  EXPECT_EQ(round(r, {true, true}, 20ms)[0], std::nullopt);
  EXPECT_TRUE(r.Busy(0));
  Answers got = round(r, {true, true}, 10s);
  EXPECT_EQ(got[0], std::nullopt);
  EXPECT_TRUE(got[1].has_value());
  blocking->release();
  waitIdle(r, 0);
  EXPECT_EQ(blocking->started.load(), 1);
  blocking->release();  // the next read answers at once
  got = round(r, {true, true}, 10s);
  EXPECT_EQ(got[0], 1234);
  EXPECT_TRUE(got[1].has_value());
  EXPECT_EQ(blocking->started.load(), 2);
}

TEST(TimedReads, OwnerGoneWhileAReadIsStuck) {
  auto blocking = std::make_shared<BlockingReader>();
  {
    TimedReads r({[blocking] { return blocking->fn()(); }});
    EXPECT_EQ(round(r, {true}, 20ms), Answers{std::nullopt});
  }
  blocking->release();  // the thread ends once its read returns, and touches nothing freed
  EXPECT_TRUE(fixtures::WaitUntil([&] { return blocking.use_count() == 1; }));
}

}  // namespace
}  // namespace voltrim::gpu
