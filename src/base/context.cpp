#include "base/context.h"

#include <thread>

namespace voltrim::base {

void Context::cancel(const std::shared_ptr<State>& s) {
  std::vector<std::weak_ptr<State>> children;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->cancelled) return;
    s->cancelled = true;
    children.swap(s->children);
  }
  s->cv.notify_all();
  for (auto& w : children) {
    if (auto c = w.lock()) cancel(c);
  }
}

std::pair<Context, Context::CancelFunc> Context::makeChild(
    const Context& parent, std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<State>();
  if (auto pd = parent.Deadline(); pd && (!deadline || *pd < *deadline)) deadline = pd;
  child->deadline = deadline;
  bool parent_cancelled = false;
  if (parent.state_) {
    std::lock_guard<std::mutex> lock(parent.state_->mu);
    if (parent.state_->cancelled) {
      parent_cancelled = true;
    } else {
      auto& kids = parent.state_->children;
      // Drop children that are gone so a long-lived parent does not grow without bound.
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(child);
    }
  }
  if (parent_cancelled) cancel(child);
  Context ctx;
  ctx.state_ = child;
  std::weak_ptr<State> weak = child;
  return {ctx, [weak] {
            if (auto s = weak.lock()) cancel(s);
          }};
}

std::pair<Context, Context::CancelFunc> Context::WithCancel(const Context& parent) {
  return makeChild(parent, std::nullopt);
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(const Context& parent,
                                                              Clock::time_point deadline) {
  return makeChild(parent, deadline);
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(const Context& parent,
                                                             std::chrono::nanoseconds timeout) {
  // A timeout beyond the clock's range is no deadline rather than one wrapped into the past.
  const auto now = Clock::now();
  if (timeout > Clock::time_point::max() - now) return makeChild(parent, std::nullopt);
  return makeChild(parent, now + timeout);
}

bool Context::Done() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->cancelled || (state_->deadline && Clock::now() >= *state_->deadline);
}

bool Context::DeadlineExceeded() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->deadline && Clock::now() >= *state_->deadline;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->deadline;
}

bool Context::Sleep(std::chrono::nanoseconds d) const {
  // A pause of centuries must not wrap past the clock's range into the past and end at once.
  const auto now = Clock::now();
  const auto until = d > Clock::time_point::max() - now ? Clock::time_point::max() : now + d;
  if (!state_) {
    // Nothing can end it early: a plain sleep, one system call.
    while (Clock::now() < until) std::this_thread::sleep_until(until);
    return true;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  bool by_deadline = state_->deadline && *state_->deadline <= until;
  auto wake = by_deadline ? *state_->deadline : until;
  state_->cv.wait_until(lock, wake, [&] { return state_->cancelled; });
  if (state_->cancelled) return false;
  return !by_deadline;
}

}  // namespace voltrim::base
