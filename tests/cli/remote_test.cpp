#include "cli/remote.h"

#include <gtest/gtest.h>

namespace voltrim::cli {
namespace {

using Args = std::vector<std::string>;

TEST(ParseRemote, ReadsEveryFlagBothWays) {
  auto [o, err] = ParseRemote({"--prometheus", "https://prom:9090/", "--match={job=\"gpu\"}",
                               "--prometheus-ca=/etc/ca.pem", "--prometheus-user", "ops",
                               "--prometheus-password-file", "/run/pw"});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(o.URL, "https://prom:9090/");
  EXPECT_EQ(o.Match, "{job=\"gpu\"}");
  EXPECT_EQ(o.CAFile, "/etc/ca.pem");
  EXPECT_EQ(o.User, "ops");
  EXPECT_EQ(o.PasswordFile, "/run/pw");
  EXPECT_TRUE(o.TokenFile.empty());

  auto [t, terr] = ParseRemote({"--prometheus=http://p", "--prometheus-token-file", "/run/t"});
  ASSERT_FALSE(terr) << terr.Message();
  EXPECT_EQ(t.TokenFile, "/run/t");
}

TEST(ParseRemote, Errors) {
  struct {
    Args args;
    const char* want;
  } cases[] = {
      {{"--prometheus"}, "--prometheus requires a value (the server's URL)"},
      {{"--prometheus="}, R"(invalid --prometheus value "" (must be the server's URL))"},
      {{"--match", "{}"}, "--prometheus requires a value (the server's URL)"},
      {{"--prometheus", "http://p", "--match"},
       R"(--match requires a value (a label matcher list such as {job="gpu"}))"},
      {{"--prometheus", "http://p", "--match", ""},
       R"(invalid --match value "" (must be a label matcher list such as {job="gpu"}))"},
      {{"--prometheus", "http://p", "--prometheus", "http://q"},
       "--prometheus is given more than once"},
      {{"--prometheus", "http://p", "--plain"}, R"(unsupported flag "--plain" with --prometheus)"},
      {{"--prometheus", "http://p", "--prometheus-password", "hunter2"},
       "--prometheus-password is not a flag: secrets are read from files only "
       "(--prometheus-password-file, --prometheus-token-file)"},
      {{"--prometheus", "http://p", "--prometheus-token=abc"},
       "--prometheus-token is not a flag: secrets are read from files only "
       "(--prometheus-password-file, --prometheus-token-file)"},
      {{"--prometheus", "http://p", "--prometheus-user", "ops"},
       "--prometheus-user requires --prometheus-password-file"},
      {{"--prometheus", "http://p", "--prometheus-password-file", "/pw"},
       "--prometheus-password-file requires --prometheus-user"},
      {{"--prometheus", "http://p", "--prometheus-token-file", "/t", "--prometheus-user", "ops",
        "--prometheus-password-file", "/pw"},
       "--prometheus-token-file cannot be used with basic auth (--prometheus-user, "
       "--prometheus-password-file)"},
  };
  for (const auto& c : cases) {
    auto [o, err] = ParseRemote(c.args);
    EXPECT_EQ(err.Message(), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(WantsRemote, AnywhereInTheArguments) {
  EXPECT_TRUE(WantsRemote({"--match", "{}", "--prometheus", "http://p"}));
  EXPECT_TRUE(WantsRemote({"--prometheus=http://p"}));
  EXPECT_FALSE(WantsRemote({"--plain", "--prometheus-ca", "x"}));
  EXPECT_FALSE(WantsRemote({}));
}

}  // namespace
}  // namespace voltrim::cli
