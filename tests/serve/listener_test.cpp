#include "serve/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace voltrim::serve {
namespace {

TEST(Listen, BindsAndTellsTheAddress) {
  auto [fd, err] = Listen({"127.0.0.1", 0}, "127.0.0.1:0");
  ASSERT_FALSE(err) << err.Message();
  const std::string where = LocalAddress(fd.get());
  EXPECT_TRUE(where.starts_with("127.0.0.1:")) << where;

  // The same port again is in use: one clear line naming the address as written.
  const std::string port = where.substr(where.find(':') + 1);
  auto [again, in_use] = Listen({"127.0.0.1", static_cast<uint16_t>(std::stoi(port))}, "x:" + port);
  EXPECT_FALSE(again);
  EXPECT_EQ(in_use.Message(), "cannot listen on \"x:" + port + "\": Address already in use");

  // Every address takes the port on IPv4 too, so it is in use there as well.
  auto [any, any_err] = Listen({"", static_cast<uint16_t>(std::stoi(port))}, ":" + port);
  EXPECT_TRUE(any_err);
}

TEST(Listen, HostThatDoesNotResolve) {
  auto [fd, err] = Listen({"nohost.invalid", 10700}, "nohost.invalid:10700");
  EXPECT_FALSE(fd);
  EXPECT_TRUE(err.Message().starts_with("cannot listen on \"nohost.invalid:10700\": "))
      << err.Message();
}

TEST(PassedSocket, NoneWithoutSystemd) {
  ::unsetenv("LISTEN_FDS");
  auto [fd, err] = PassedSocket();
  EXPECT_FALSE(fd);
  EXPECT_FALSE(err);
}

}  // namespace
}  // namespace voltrim::serve
