#include "serve/deadlines.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace voltrim::serve {
namespace {

using namespace std::chrono_literals;

// Whether the peer of fd sees its end of the connection within timeout.
bool endsWithin(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
  char c;
  return ::read(fd, &c, 1) == 0;
}

TEST(ConnectionDeadlines, CutsAConnectionPastItsTime) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  base::UniqueFd server(pair[0]), client(pair[1]);
  ConnectionDeadlines deadlines(50ms);
  deadlines.Started(&server, server.get());
  EXPECT_TRUE(endsWithin(client.get(), 5000ms));
  deadlines.Closed(&server);
}

TEST(ConnectionDeadlines, LeavesConnectionsThatEndedAlone) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  base::UniqueFd server(pair[0]), client(pair[1]);
  ConnectionDeadlines deadlines(10s);
  deadlines.Started(&server, server.get());
  deadlines.Closed(&server);
  server.reset();  // the server's own descriptor was the last: the connection ends now
  EXPECT_TRUE(endsWithin(client.get(), 5000ms));
}

}  // namespace
}  // namespace voltrim::serve
