#include "emit/output_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "base/error.h"
#include "lowlevel/die_by_signal.h"

namespace voltrim::emit {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The process-wide state the signal handlers need: idle, inside a record, or the
// number of a stop signal that waits for the record's end. A lock-free atomic, so the
// handlers (which may run on any thread) and the writing thread agree without a lock.
constexpr int kIdle = 0;
constexpr int kInRecord = -1;
std::atomic<int> recordState{kIdle};
static_assert(std::atomic<int>::is_always_lock_free);

// The record's temporary file, for a death in the middle of it. The path is written only
// while tempFileSet is false and read by a handler only while it is true.
char tempFile[PATH_MAX];
std::atomic<bool> tempFileSet{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Removes the record's temporary file, then dies of sig, also from inside a handler that
// blocks it.
[[noreturn]] void dieBy(int sig) {
  if (tempFileSet.exchange(false)) ::unlink(tempFile);
  lowlevel::DieBySignal(sig);
}

void onStop(int sig) {
  int expected = kInRecord;
  if (recordState.compare_exchange_strong(expected, sig)) {
    const int saved_errno = errno;  // the interrupted write still looks at it
    ::alarm(kStopGraceSeconds);     // a reader that never drains the pipe must not keep us alive
    errno = saved_errno;
    return;
  }
  dieBy(sig);  // between records, or a second stop while one is waiting
}

void onGraceOver(int) {
  const int pending = recordState.load();
  if (pending > 0) dieBy(pending);
}

std::string signalName(int sig) { return std::string("SIG") + ::sigabbrev_np(sig); }

// The failed system call's error, with what it was for.
base::Error failed(const std::string& what) {
  return base::Error::Wrap("preparing the output: " + what + ": ", base::Error::FromErrno(errno));
}

base::Error install(int sig, void (*handler)(int), bool keepIgnored) {
  struct sigaction old = {};
  if (::sigaction(sig, nullptr, &old) != 0) return failed(signalName(sig) + "'s handler");
  if (keepIgnored && old.sa_handler == SIG_IGN) return base::Error();
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;  // the writes under way simply continue
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sigaddset(&sa.sa_mask, SIGALRM);
  if (::sigaction(sig, &sa, nullptr) != 0) return failed(signalName(sig) + "'s handler");
  return base::Error();
}

// Fills closed descriptors 0 to 2 with /dev/null, read-only, lowest first.
base::Error holdClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int got = ::open("/dev/null", O_RDONLY);
    if (got < 0)
      return failed("holding closed descriptor " + std::to_string(fd) + " with /dev/null");
    if (got > 2) {  // fd was taken meanwhile: there is nothing left to hold
      ::close(got);
      return base::Error();
    }
  }
  return base::Error();
}

base::Error setAction(int sig, void (*action)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = action;
  if (::sigaction(sig, &sa, nullptr) != 0) return failed(signalName(sig) + "'s action");
  return base::Error();
}

}  // namespace

base::Error PrepareOutput() {
  if (base::Error e = holdClosedStandardDescriptors()) return e;
  if (base::Error e = setAction(SIGPIPE, SIG_DFL)) return e;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // pthread_sigmask returns its error rather than setting errno.
  if (const int err = ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr); err != 0) {
    errno = err;
    return failed("unblocking SIGPIPE");
  }
  if (base::Error e = setAction(SIGXFSZ, SIG_IGN)) return e;
  for (int sig : kStopSignals) {
    if (base::Error e = install(sig, onStop, /*keepIgnored=*/true)) return e;
  }
  return install(SIGALRM, onGraceOver, /*keepIgnored=*/false);  // our own grace timer
}

void SetRecordTempFile(const char* path) {
  tempFileSet.store(false);
  if (path == nullptr) return;
  const size_t n = std::strlen(path);
  if (n >= sizeof tempFile) return;
  std::memcpy(tempFile, path, n + 1);
  tempFileSet.store(true);
}

RecordGuard::RecordGuard() { recordState.store(kInRecord); }

RecordGuard::~RecordGuard() {
  const int pending = recordState.exchange(kIdle);
  if (pending > 0) dieBy(pending);
}

}  // namespace voltrim::emit
