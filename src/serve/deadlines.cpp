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

uint64_t ConnectionDeadlines::Started(int fd) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::lock_guard lock(mu_);
  const uint64_t id = next_id_++;
  if (own >= 0) {
    entries_[id] = Entry{own, Clock::now() + limit_};
    changed_.notify_all();
  }
  return id;
}

void ConnectionDeadlines::Answered(uint64_t id) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->second.deadline = Clock::now() + limit_;
}

void ConnectionDeadlines::Closed(uint64_t id) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(id);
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
