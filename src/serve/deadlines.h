// Every connection has a fixed time for each request: it must arrive whole and be answered
// within kRequestTime of the connection's start or of its previous answer. libmicrohttpd's
// own timeout only counts silence, so a client that sends a header byte every few seconds
// would otherwise hold its connection (and its place among the 64) for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace voltrim::serve {

class ConnectionDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionDeadlines(Clock::duration limit);
  ~ConnectionDeadlines();
  ConnectionDeadlines(const ConnectionDeadlines&) = delete;
  ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

  // A connection began on fd; the returned id names it in the calls below. The descriptor
  // is duplicated, so that the one this class shuts down is never a number reused by a later
  // connection.
  uint64_t Started(int fd);
  // An answer went out: the next request's time starts now.
  void Answered(uint64_t id);
  void Closed(uint64_t id);

 private:
  struct Entry {
    int fd;
    Clock::time_point deadline;
  };
  void watch();

  const Clock::duration limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool stopping_ = false;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Entry> entries_;
  std::thread watcher_;
};

}  // namespace voltrim::serve
