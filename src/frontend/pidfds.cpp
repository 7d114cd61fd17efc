/*
 * Keeps pidfd handles on the processes the dashboard lists, reaching the system only through the
 * SignalEffects it was built with. Sync rebuilds the held list from each new listing: it carries
 * over handles already held and opens a new one only when the start time read after opening still
 * matches the listing. Send finds a handle by PID and start time together, so a reused PID never
 * matches an old handle, and turns the errno into a Sent value.
 */
#include "frontend/pidfds.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "base/proc_stat.h"

namespace voltrim::frontend {
namespace {

// Reads the stat file in one read and parses its start time. It returns 0 when the file cannot be
// opened or the read gives nothing, and that 0 never matches a listed process, since Sync skips
// listed start times of 0.
uint64_t procStartTicks(int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char buf[1024];  // a stat line is some 300 bytes; its command name at most 64
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  return n > 0 ? base::ParseStartTicks(std::string_view(buf, static_cast<size_t>(n))) : 0;
}

}  // namespace

// The system calls themselves: the C library's wrappers came later than the calls.
SignalEffects SystemSignalEffects() {
  return {
      [](int64_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); },
      procStartTicks,
      [](int pidfd, int sig) {
        // errno is read straight after the failing call, before anything else can change it.
        return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0 ? 0 : errno;
      },
  };
}

Pidfds::Pidfds(SignalEffects fx) : fx_(std::move(fx)) {}

const Pidfds::Held* Pidfds::find(int64_t pid, uint64_t startTicks) const {
  const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
    return h.pid == pid && h.startTicks == startTicks;
  });
  return it == held_.end() ? nullptr : &*it;
}

bool Pidfds::Holds(int64_t pid, uint64_t startTicks) const {
  return find(pid, startTicks) != nullptr;
}

void Pidfds::Sync(const std::vector<snapshot::Process>& procs,
                  std::optional<std::pair<int64_t, uint64_t>> keep) {
  std::vector<Held> next;
  if (keep) {
    const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
      return h.pid == keep->first && h.startTicks == keep->second;
    });
    // The kept handle goes in first, so it survives whether or not it is listed and counts toward
    // kMax. The moved-from entry left in held_ is dropped at the assignment below.
    if (it != held_.end()) next.push_back(std::move(*it));
  }
  for (const snapshot::Process& p : procs) {
    // Once next reaches kMax, every later process is skipped, even one whose handle is already
    // held, so that handle is closed.
    if (p.PID <= 0 || p.StartTicks == 0 || next.size() == kMax) continue;
    const auto same = [&](const Held& h) { return h.pid == p.PID && h.startTicks == p.StartTicks; };
    if (std::any_of(next.begin(), next.end(), same)) continue;  // listed for two cards
    const auto kept = std::find_if(held_.begin(), held_.end(), same);
    if (kept != held_.end()) {
      next.push_back(std::move(*kept));
      continue;
    }
    base::UniqueFd fd(fx_.open(p.PID));
    // Opened, and still the process listed: from now on the handle stays with it.
    if (fd && fx_.startTicks(p.PID) == p.StartTicks) {
      next.push_back({p.PID, p.StartTicks, std::move(fd)});
    }
  }
  held_ = std::move(next);  // the handles of processes no longer listed are closed
}

Sent Pidfds::Send(int64_t pid, uint64_t startTicks, int sig, int* err) const {
  const Held* h = find(pid, startTicks);
  if (h == nullptr) return Sent::NoHandle;
  const int e = fx_.send(h->fd.get(), sig);
  if (err != nullptr) *err = e;
  // For example, a process that exited after the last Sync still has its handle, and
  // pidfd_send_signal gives ESRCH, which becomes Gone.
  if (e == 0) return Sent::Done;
  if (e == EPERM) return Sent::Refused;
  if (e == ESRCH) return Sent::Gone;
  return Sent::Failed;
}

}  // namespace voltrim::frontend
