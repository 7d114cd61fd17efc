#include "base/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "fixtures/processes.h"
#include "fixtures/wait.h"

namespace voltrim::base {
namespace {

// A reader that falls far behind a non-blocking pipe: every byte still arrives, in order.
TEST(FdWriter, WaitsForANonBlockingPipeInsteadOfDropping) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  ASSERT_EQ(::fcntl(w.get(), F_SETFL, O_NONBLOCK), 0);
  std::string want;
  for (int i = 0; want.size() < (1 << 20); i++) want += "line " + std::to_string(i) + "\n";

  std::string got;
  const pid_t writer = ::gettid();
  std::thread reader([&] {
    // Not a byte is read before the pipe is full and the writer waits for room.
    EXPECT_TRUE(fixtures::WaitUntil([&] { return fixtures::AsleepIn(writer).nr == SYS_poll; }));
    char buf[1024];
    for (ssize_t n; (n = ::read(r.get(), buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  FdWriter out(w.get());
  out.Write(want.substr(0, 1000));
  out.Write(want.substr(1000));
  EXPECT_FALSE(out.Err());
  w.reset();
  reader.join();
  EXPECT_EQ(got, want);
}

// The first failure is kept with its reason.
TEST(FdWriter, KeepsTheFirstFailure) {
  struct Case {
    std::string name;
    int fd;
    std::string want;
  };
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd gone_reader(fds[0]), pipe_w(fds[1]);
  gone_reader.reset();
  // With SIGPIPE ignored a vanished reader is a write error like any other.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  const Case cases[] = {
      {"full device", full.get(), "No space left on device"},
      {"read-only descriptor", read_only.get(), "Bad file descriptor"},
      {"pipe without reader", pipe_w.get(), "Broken pipe"},
  };
  for (const auto& c : cases) {
    FdWriter out(c.fd);
    out.Write("first\n");
    out.Write("second\n");
    EXPECT_EQ(out.Err().Message(), c.want) << c.name;
  }
  ::sigaction(SIGPIPE, &old, nullptr);

  StringWriter s;
  s.Write("x");
  EXPECT_FALSE(s.Err());
}

}  // namespace
}  // namespace voltrim::base
