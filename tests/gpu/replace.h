// Swaps a replaceable effect (clock, ioctl, open) for the life of a test.
#pragma once

#include <utility>

namespace voltrim::gpu::testing {

template <typename T>
class Replace {
 public:
  template <typename U>
  Replace(T& var, U&& value) : var_(var), old_(std::move(var)) {
    var_ = std::forward<U>(value);
  }
  ~Replace() { var_ = std::move(old_); }
  Replace(const Replace&) = delete;
  Replace& operator=(const Replace&) = delete;

 private:
  T& var_;
  T old_;
};

template <typename T, typename U>
Replace(T&, U&&) -> Replace<T>;

}  // namespace voltrim::gpu::testing
