/*
 * Tests Workers, which runs submitted callables that return a Msg away from the calling thread.
 * Submit returns an empty string when it accepts a job, Take moves finished results into the
 * caller's deque, Wait reports whether outstanding jobs ended within a timeout, and Close stops
 * delivery. A shared_future keeps one job blocked so the tests can see what runs around it.
 */
#include "term/runtime/workers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace term::detail {
namespace {

using namespace std::chrono_literals;

// Waits until n messages have come back (or a few seconds pass) and returns them.
std::deque<Msg> takeN(Workers& w, size_t n) {
  // Take adds to got across calls. Five hundred rounds of 10ms cap the wait near five seconds, and
  // a short result means a timeout, so callers assert the size.
  std::deque<Msg> got;
  for (int i = 0; i < 500 && got.size() < n; i++) {
    w.Take(got);
    if (got.size() < n) std::this_thread::sleep_for(10ms);
  }
  return got;
}

TEST(Workers, ABlockedCommandHoldsOnlyItsOwnThreadAndIdleThreadsAreReused) {
  auto w = std::make_shared<Workers>();
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_EQ(w->Submit([released] {
    released.wait();
    return Msg(std::string("slow"));
  }),
            "");
  ASSERT_EQ(w->Submit([] { return Msg(std::this_thread::get_id()); }), "");
  auto got = takeN(*w, 1);
  ASSERT_EQ(got.size(), 1u);  // the quick one finished behind the blocked one
  const auto first = std::any_cast<std::thread::id>(got[0]);

  ASSERT_EQ(w->Submit([] { return Msg(std::this_thread::get_id()); }), "");
  got = takeN(*w, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::any_cast<std::thread::id>(got[0]), first);  // no new thread for it
  // False because the blocked job is still outstanding.
  EXPECT_FALSE(w->Wait(10ms));

  release.set_value();
  EXPECT_TRUE(w->Wait(5s));
  got = takeN(*w, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::any_cast<std::string>(got[0]), "slow");
  w->Close();
}

TEST(Workers, AfterCloseResultsGoNowhere) {
  auto w = std::make_shared<Workers>();
  std::promise<void> release;
  auto released = release.get_future().share();
  w->Submit([released] {
    released.wait();
    return Msg(1);
  });
  // Closing before the release makes the job finish after Close. Wait still sees it end, but Take
  // yields nothing and no error.
  w->Close();
  release.set_value();
  EXPECT_TRUE(w->Wait(5s));
  std::deque<Msg> got;
  EXPECT_EQ(w->Take(got), "");
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace term::detail
