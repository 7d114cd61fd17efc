// The handles the dashboard holds on the processes it lists (pidfds), so that a signal it
// sends reaches the process it showed, and never another that took its PID meanwhile: a
// handle stays with its process, and one that has ended takes no signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// What the handles ask of the system; tests pass fakes.
struct SignalEffects {
  // pidfd_open(2): a descriptor, or -1 with errno set.
  std::function<int(int64_t pid)> open;
  // The start time /proc/PID/stat gives for the process under pid now; 0 when it cannot be
  // read.
  std::function<uint64_t(int64_t pid)> startTicks;
  // pidfd_send_signal(2): 0, or the errno value.
  std::function<int(int pidfd, int sig)> send;
};
SignalEffects SystemSignalEffects();

// How a signal went.
enum class Sent {
  Done,
  NoHandle,  // none is held: not a process of this machine's collector, or too many listed
  Refused,   // EPERM: another user's process, without the right to signal it
  Gone,      // ESRCH: it has ended
  Failed,    // another error
};

class Pidfds {
 public:
  // Handles held at most; processes listed beyond these have none.
  static constexpr size_t kMax = 256;

  explicit Pidfds(SignalEffects fx = SystemSignalEffects());

  // Holds a handle on each listed process whose start time is known (those of this machine's
  // collector), opened now and kept while it stays listed, and lets go of the others. A
  // handle is kept only when the process under the PID still has the listed start time once
  // it is open: a PID taken again before the handle was opened is another process. Listed
  // processes beyond kMax have none.
  // keep names one more process whose handle stays, listed or not.
  void Sync(const std::vector<snapshot::Process>& procs,
            std::optional<std::pair<int64_t, uint64_t>> keep = std::nullopt);
  bool Holds(int64_t pid, uint64_t startTicks) const;
  size_t Size() const { return held_.size(); }

  // Sends sig through the handle of the listed process (pid, startTicks); err is the errno
  // value of a failure.
  Sent Send(int64_t pid, uint64_t startTicks, int sig, int* err = nullptr) const;

 private:
  struct Held {
    int64_t pid = 0;
    uint64_t startTicks = 0;
    base::UniqueFd fd;
  };
  const Held* find(int64_t pid, uint64_t startTicks) const;

  SignalEffects fx_;
  std::vector<Held> held_;  // in the order of the listing
};

}  // namespace voltrim::frontend
