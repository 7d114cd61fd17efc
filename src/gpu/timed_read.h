// A read that may block in the driver (the fan speed), answered within a time-out by one
// long-lived thread per file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace voltrim::gpu {

class TimedReader {
 public:
  using ReadFunc = std::function<std::optional<int64_t>()>;

  // Starts no thread yet: the first Read does.
  explicit TimedReader(ReadFunc read);
  // Tells the thread to end; one still blocked in a read ends when the read returns.
  ~TimedReader();
  TimedReader(const TimedReader&) = delete;
  TimedReader& operator=(const TimedReader&) = delete;

  // The reading, or nothing when it did not come within timeout. While an earlier read is
  // still blocked, no new one is started and the answer is nothing, so a file that blocks
  // for good costs one thread, not one per call. A late answer is discarded.
  std::optional<int64_t> Read(std::chrono::nanoseconds timeout);
  // A read is under way, a late one included.
  bool Busy() const;

 private:
  struct shared;
  std::shared_ptr<shared> s_;
};

}  // namespace voltrim::gpu
