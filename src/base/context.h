// A cancellation context with an optional deadline, shared between threads.
// A default-constructed Context is the background context: never cancelled, no deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace voltrim::base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using CancelFunc = std::function<void()>;

  Context() = default;
  static Context Background() { return Context(); }

  // A child that is cancelled when cancel() is called or the parent ends.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that also ends at the deadline (the parent's earlier deadline wins).
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                                    std::chrono::nanoseconds timeout);

  // True once cancelled or past the deadline.
  bool Done() const;
  // True when the context ended because its deadline passed (not by cancel()).
  bool DeadlineExceeded() const;
  // The effective deadline, if any.
  std::optional<Clock::time_point> Deadline() const;
  // Waits for d or until the context ends, whichever comes first.
  // Returns true when the full duration elapsed and the context had not ended.
  bool Sleep(std::chrono::nanoseconds d) const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool cancelled = false;
    std::optional<Clock::time_point> deadline;
    std::vector<std::weak_ptr<State>> children;
  };
  static void cancel(const std::shared_ptr<State>& s);
  static std::pair<Context, CancelFunc> makeChild(const Context& parent,
                                                  std::optional<Clock::time_point> deadline);

  std::shared_ptr<State> state_;  // null for the background context
};

}  // namespace voltrim::base
