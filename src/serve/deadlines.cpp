#include "serve/deadlines.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace voltrim::serve {

ConnectionDeadlines::ConnectionDeadlines(Clock::duration limit)
    : limit_(limit), watcher_([this] { watch(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    changed_.notify_all();
  }
  watcher_.join();
  for (const auto& [id, e] : entries_) ::close(e.fd);
}

void ConnectionDeadlines::Started(const void* key, int fd) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;  // out of descriptors: this connection has only libmicrohttpd's timeout
  std::lock_guard lock(mu_);
  entries_[key] = Entry{own, Clock::now() + limit_};
  changed_.notify_all();
}

void ConnectionDeadlines::Answered(const void* key) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it != entries_.end()) it->second.deadline = Clock::now() + limit_;
}

void ConnectionDeadlines::Closed(const void* key) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  ::close(it->second.fd);
  entries_.erase(it);
}

void ConnectionDeadlines::watch() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + limit_;
    for (auto& [id, e] : entries_) {
      if (e.deadline <= now) {
        // libmicrohttpd sees the connection end and closes it; Closed follows.
        ::shutdown(e.fd, SHUT_RDWR);
        e.deadline = Clock::time_point::max();
      } else if (e.deadline < next) {
        next = e.deadline;
      }
    }
    changed_.wait_until(lock, next);
  }
}

}  // namespace voltrim::serve
