#include "gpu/fans.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "card_fixture.h"
#include "fixtures/wait.h"

namespace voltrim::gpu {
namespace {

using namespace std::chrono_literals;

std::vector<snapshot::GPU> records(size_t n) {
  std::vector<snapshot::GPU> gpus(n);
  for (size_t i = 0; i < n; i++) gpus[i].Index = static_cast<int64_t>(i);
  return gpus;
}

// The fan files of cards: a reading, a true 0, no file, no number, a FIFO, an endless device,
// no hwmon directory at all, and a card left asleep. Only readings make a "fan_rpm" key.
TEST(Fans, ReadingsOfTheFanFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    std::optional<int64_t> want;
    bool asleep = false;
  };
  const Case cases[] = {
      {"reading", "1830\n", 1830},
      {"zero", "0\n", 0},
      {"missing", std::nullopt, std::nullopt},
      {"garbage", "fast\n", std::nullopt},
      {"fifo", "", std::nullopt},
      {"endless", "", std::nullopt},
      {"asleep", "1500\n", std::nullopt, true},
  };
  for (const Case& c : cases) {
    testing::CardFixture f;
    const std::string fan = f.paths.hwmon + "/fan1_input";
    if (std::string(c.name) == "fifo") {
      fixtures::MakeFifo(fan);
    } else if (std::string(c.name) == "endless") {
      fixtures::Symlink("/dev/zero", fan);
    } else if (c.text) {
      f.hwmon("fan1_input", *c.text);
    }
    f.c.asleep = c.asleep;
    Fans fans({f.c});
    auto gpus = records(1);
    fans.Start({f.c});
    fans.Fill(gpus);
    EXPECT_EQ(gpus[0].Has("fan_rpm"), c.want.has_value()) << c.name;
    EXPECT_EQ(gpus[0].FanRPM, c.want.value_or(0)) << c.name;
    if (c.want) {
      EXPECT_EQ(gpus[0].Raw.at("fan_rpm"), std::to_string(*c.want)) << c.name;
    }
    EXPECT_FALSE(fans.Busy(0)) << c.name;
  }
  fixtures::CardSpec noHwmon;
  noHwmon.hwmonName = "";
  testing::CardFixture f(noHwmon);
  Fans fans({f.c});
  auto gpus = records(1);
  fans.Start({f.c});
  fans.Fill(gpus);
  EXPECT_FALSE(gpus[0].Has("fan_rpm"));
}

// A fan read that blocks in the driver holds the collection up for the time-out only; the
// other card keeps its fan, and the stuck read is not repeated. How soon a worker gets to run
// on a loaded machine is not what this is about: a collection that should find a reading
// comes for it once the reading has been made.
TEST(Fans, BlockedFanHoldsNothingUpBeyondTheTimeout) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int reads = 0;
  };
  auto fanGate = std::make_shared<Gate>();
  auto otherReads = std::make_shared<std::atomic<int>>(0);
  Fans fans({[fanGate]() -> std::optional<int64_t> {
               std::unique_lock lock(fanGate->mu);
               fanGate->reads++;
               fanGate->cv.wait(lock, [&] { return fanGate->open; });
               return 900;
             },
             [otherReads] {
               ++*otherReads;
               return std::optional<int64_t>(1200);
             }},
            50ms);
  std::vector<card> cards(2);
  cards[1].idx = 1;
  std::vector<snapshot::GPU> gpus;
  const auto gateReads = [&] {
    std::lock_guard lock(fanGate->mu);
    return fanGate->reads;
  };
  // The other fan's n-th reading is in: read, and handed back.
  const auto otherRead = [&](int n) { return *otherReads == n && !fans.Busy(1); };
  const auto collect = [&](const std::function<bool()>& readingsMade) {
    gpus = records(2);
    fans.Start(cards);
    ASSERT_TRUE(fixtures::WaitUntil(readingsMade));
    fans.Fill(gpus);
  };

  const auto t0 = std::chrono::steady_clock::now();
  collect([] { return true; });
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  EXPECT_FALSE(gpus[0].Has("fan_rpm"));
  EXPECT_TRUE(fans.Busy(0));
  // The other fan waited behind the stuck one and went to a worker of its own, whose reading
  // may come after the time-out; the next collection starts once it is in.
  ASSERT_TRUE(fixtures::WaitUntil([&] { return otherRead(1); }));

  collect([&] { return otherRead(2); });
  EXPECT_FALSE(gpus[0].Has("fan_rpm"));
  EXPECT_EQ(gpus[1].FanRPM, 1200);
  EXPECT_EQ(gateReads(), 1);
  {
    std::lock_guard lock(fanGate->mu);
    fanGate->open = true;
    fanGate->cv.notify_all();
  }
  ASSERT_TRUE(fixtures::WaitUntil([&] { return !fans.Busy(0); }));

  collect([&] { return gateReads() == 2 && !fans.Busy(0) && otherRead(3); });
  EXPECT_EQ(gpus[0].FanRPM, 900);
  EXPECT_EQ(gpus[1].FanRPM, 1200);
}

// A slow fan costs the other cards nothing: the first card's fan answers only once the
// second card's has been read, within the time-out, and both readings are in the record.
TEST(Fans, SlowFanHoldsNoOtherCardsFanUp) {
  auto secondRead = std::make_shared<std::promise<void>>();
  Fans fans({[done = secondRead->get_future().share()]() -> std::optional<int64_t> {
               done.wait();
               return 900;
             },
             [secondRead]() -> std::optional<int64_t> {
               secondRead->set_value();
               return 1200;
             }},
            10s);
  std::vector<card> cards(2);
  cards[1].idx = 1;
  auto gpus = records(2);
  fans.Start(cards);
  fans.Fill(gpus);
  EXPECT_EQ(gpus[0].FanRPM, 900);
  EXPECT_EQ(gpus[1].FanRPM, 1200);
}

}  // namespace
}  // namespace voltrim::gpu
