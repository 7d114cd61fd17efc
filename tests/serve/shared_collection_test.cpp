#include "serve/shared_collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace voltrim::serve {
namespace {

using namespace std::chrono_literals;
using snapshot::Snapshot;

// A collect function that counts its calls and hands out what the test set, on a clock the
// test moves.
struct Fake {
  std::atomic<int> calls{0};
  std::chrono::steady_clock::time_point now{};
  base::Error err;
  std::vector<std::string> errs;
  std::vector<std::string> logged;

  SharedCollection Make() {
    SharedCollection::Effects fx;
    fx.now = [this] { return now; };
    fx.wallNowMS = [] { return int64_t{1'750'000'000'123}; };
    fx.log = [this](const std::string& line) { logged.push_back(line); };
    return SharedCollection(
        [this](const base::Context&) {
          calls++;
          Snapshot s;
          s.GPUs.resize(1);
          s.GPUs[0].PowerMW = 1000 * calls;
          s.Errs = errs;
          return std::pair{s, err};
        },
        "9.9.9", fx);
  }
};

bool has(const std::string& body, const std::string& line) {
  return body.find("\n" + line + "\n") != std::string::npos;
}

TEST(SharedCollection, ScrapesWithinASecondShareOneCollection) {
  Fake f;
  SharedCollection sc = f.Make();
  const base::Context ctx;
  sc.Prime(ctx);
  EXPECT_EQ(f.calls, 1);
  // The priming collection answers nobody: the first scrape collects afresh.
  auto first = sc.Get(ctx);
  EXPECT_EQ(f.calls, 2);
  f.now += 999ms;
  EXPECT_EQ(sc.Get(ctx), first);
  EXPECT_EQ(f.calls, 2);
  f.now += 1ms;
  auto second = sc.Get(ctx);
  EXPECT_NE(second, first);
  EXPECT_EQ(f.calls, 3);
  EXPECT_TRUE(has(second->Body(), R"(b70_gpu_power_milliwatts{gpu="0",pci="",name=""} 3000)"));
  EXPECT_TRUE(has(second->Body(), "b70_exporter_collections_total 3"));
  EXPECT_TRUE(has(second->Body(), R"(b70_exporter_build_info{version="9.9.9"} 1)"));
  EXPECT_TRUE(second->Body().starts_with("# --- zentrel sample=3 ts_unix_ms=1750000000123 ---\n"));

  sc.Stop();
  EXPECT_EQ(sc.Get(ctx), nullptr);
}

// However the scrapes interleave, those that arrive together cost one collection and get the
// same answer.
TEST(SharedCollection, ConcurrentScrapesWaitForTheCollectionUnderWay) {
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  SharedCollection sc(
      [&](const base::Context&) {
        calls++;
        while (!release) std::this_thread::yield();
        return std::pair{Snapshot{}, base::Error()};
      },
      "1", {});
  std::vector<std::shared_ptr<const Answer>> got(8);
  std::vector<std::thread> scrapers;
  for (auto& slot : got) scrapers.emplace_back([&sc, &slot] { slot = sc.Get(base::Context()); });
  while (calls == 0) std::this_thread::yield();
  release = true;
  for (auto& t : scrapers) t.join();
  EXPECT_EQ(calls, 1);
  for (const auto& a : got) EXPECT_EQ(a, got[0]);
}

TEST(SharedCollection, FailuresAreCountedAndStillAnswered) {
  Fake f;
  SharedCollection sc = f.Make();
  const base::Context ctx;

  f.err = base::Error::New("probe timeout");
  auto failed = sc.Get(ctx);
  // No records to show, only the exporter's series: up stays 1 and the failure is told.
  EXPECT_TRUE(failed->Body().starts_with("# HELP b70_exporter_build_info "));
  EXPECT_TRUE(has(failed->Body(), "b70_exporter_collection_errors_total 1"));
  EXPECT_TRUE(has(failed->Body(), "b70_exporter_last_success_timestamp_seconds 0.000"));

  f.err = base::Error();
  f.now += 1s;
  auto ok = sc.Get(ctx);
  EXPECT_TRUE(has(ok->Body(), "b70_exporter_collections_total 2"));
  EXPECT_TRUE(has(ok->Body(), "b70_exporter_collection_errors_total 1"));
  EXPECT_TRUE(has(ok->Body(), "b70_exporter_last_success_timestamp_seconds 1750000000.123"));

  // A collection that reports problems shows what it read, and counts as an error.
  f.errs = {"no B70 card found"};
  f.now += 1s;
  auto partial = sc.Get(ctx);
  EXPECT_TRUE(has(partial->Body(), R"(b70_gpu_power_milliwatts{gpu="0",pci="",name=""} 3000)"));
  EXPECT_TRUE(has(partial->Body(), "b70_exporter_collection_errors_total 2"));
  f.now += 1s;
  sc.Get(ctx);  // the same problem again is not told again

  EXPECT_EQ(f.logged,
            (std::vector<std::string>{"collection: probe timeout", "collections succeed again",
                                      "collection: no B70 card found"}));
}

}  // namespace
}  // namespace voltrim::serve
