// Every connection has a fixed time for each request: it must arrive whole and be answered
// within kRequestTime of the connection's start or of its previous answer. libmicrohttpd's
// own timeout only counts silence, so a client that sends a header byte every few seconds
// would otherwise hold its connection (and its place among the 64) for ever.
#pragma once

#include <chrono>
#include <condition_variable>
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

  // A connection, named by key until Closed, began on fd. The descriptor is duplicated, so
  // that the one this class shuts down is never a number reused by a later connection.
  void Started(const void* key, int fd);
  // An answer went out: the next request's time starts now.
  void Answered(const void* key);
  void Closed(const void* key);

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
  std::map<const void*, Entry> entries_;
  std::thread watcher_;
};

}  // namespace voltrim::serve
