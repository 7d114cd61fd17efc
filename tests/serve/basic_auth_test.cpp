#include "serve/basic_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace voltrim::serve {
namespace {

// "hunter2" at bcrypt's lowest cost, so that the test stays quick.
constexpr const char* kHash = "$2b$04$JKWPDqkGlLJojGUASnfBEOCl4CzCi8BhBoMzjTQtOPVKdP.C8feki";

TEST(BasicAuth, ChecksUsersAgainstTheirHashes) {
  EXPECT_FALSE(BasicAuth({}).Enabled());
  BasicAuth auth({{"alice", kHash}, {"broken", "$2b$04$short"}});
  EXPECT_TRUE(auth.Enabled());
  struct {
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {
      {"alice", "hunter2", true},
      {"alice", "hunter2", true},  // the remembered pair
      {"alice", "hunter3", false},
      {"alice", "hunter2 ", false},
      {"alice", "", false},
      {"Alice", "hunter2", false},
      {"bob", "hunter2", false},
      {"broken", "hunter2", false},  // a hash libcrypt cannot use lets nobody in
      {"alice", "hunter2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth.Check(c.user, c.password), c.ok) << c.user << ":" << c.password;
  }
}

TEST(BasicAuth, ManyThreadsAtOnce) {
  BasicAuth auth(std::map<std::string, std::string>{{"alice", kHash}});
  std::vector<std::thread> threads;
  std::atomic<int> passed{0};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&, i] { passed += auth.Check("alice", i % 2 ? "hunter2" : "x"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(passed, 4);
}

}  // namespace
}  // namespace voltrim::serve
