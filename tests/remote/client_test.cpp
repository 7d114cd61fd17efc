#include "remote/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

#include "bad_answers.h"
#include "fake_server.h"
#include "fixtures/temp_dir.h"

namespace voltrim::remote {
namespace {

cli::RemoteOptions at(const std::string& url) {
  cli::RemoteOptions o;
  o.URL = url;
  return o;
}

ClientSettings timeout(std::chrono::milliseconds t) {
  ClientSettings s;
  s.Timeout = t;
  return s;
}

void writeFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

class BadAnswers : public ::testing::TestWithParam<BadCase> {};

// Each bad answer is an error or a note, never a crash or a hang; the next refresh, once the
// server answers well, brings the fleet back.
TEST_P(BadAnswers, AreReportedAndSurvived) {
  const BadCase& c = GetParam();
  std::atomic<bool> bad{true};
  FakeServer server([&](const FakeRequest& r) {
    const std::string q = r.Form("query");
    return bad ? c.reply(q) : FakeReply{.body = goodAnswer(q)};
  });
  auto [client, err] = Client::Open(at(server.URL()), timeout(c.timeout));
  ASSERT_FALSE(err) << err.Message();

  auto [fleet, ferr] = client->Refresh(base::Context::Background(), std::chrono::minutes(10));
  if (c.fails) {
    ASSERT_TRUE(ferr);
    EXPECT_NE(ferr.Message().find(c.want), std::string::npos) << ferr.Message();
    EXPECT_TRUE(fleet.Hosts.empty());
  } else {
    ASSERT_FALSE(ferr) << ferr.Message();
    ASSERT_EQ(fleet.Notes.size(), 1U);
    EXPECT_EQ(fleet.Notes[0], c.want);
    ASSERT_EQ(fleet.Hosts.size(), 1U);
  }

  if (c.maxSent > 0) {
    EXPECT_LT(server.BytesSent(), c.maxSent);
  }

  bad = false;
  auto [again, aerr] = client->Refresh(base::Context::Background(), std::chrono::minutes(10));
  ASSERT_FALSE(aerr) << aerr.Message();
  ASSERT_EQ(again.Hosts.size(), 1U);
  ASSERT_EQ(again.Hosts[0].Snap.GPUs.size(), 1U);
  EXPECT_EQ(again.Hosts[0].Snap.GPUs[0].PowerMW, 123000);
  EXPECT_TRUE(again.Notes.empty());
}

INSTANTIATE_TEST_SUITE_P(Refresh, BadAnswers, ::testing::ValuesIn(BadCases()), BadCaseName);

// Label values come as the server sent them, escapes decoded: making them safe to print is
// the drawing's business, and a query for one host must name it exactly.
TEST(Client, LabelTextArrivesAsSent) {
  FakeServer server([](const FakeRequest& r) {
    std::string body = goodAnswer(r.Form("query"));
    for (std::string::size_type at; (at = body.find("\"h1\"")) != std::string::npos;) {
      body.replace(at, 4, R"("h\n1\u001b]0;x\u0007")");
    }
    return FakeReply{.body = body};
  });
  auto [client, err] = Client::Open(at(server.URL()));
  ASSERT_FALSE(err);
  auto [fleet, ferr] = client->Refresh(base::Context::Background(), std::chrono::minutes(10));
  ASSERT_FALSE(ferr) << ferr.Message();
  ASSERT_EQ(fleet.Hosts.size(), 1U);
  EXPECT_EQ(fleet.Hosts[0].Instance, "h\n1\x1b]0;x\a");
  EXPECT_EQ(fleet.Hosts[0].Snap.GPUs.size(), 1U);
}

TEST(Client, SendsCredentialsReadFromFiles) {
  fixtures::TempDir dir;
  writeFile(dir / "password", "s3cret:x\n");
  writeFile(dir / "token", "tok.en\r\n");
  FakeServer server(
      [](const FakeRequest& r) { return FakeReply{.body = goodAnswer(r.Form("query"))}; });
  cli::RemoteOptions basic = at(server.URL()), bearer = at(server.URL());
  basic.User = "ops";
  basic.PasswordFile = dir / "password";
  bearer.TokenFile = dir / "token";
  struct {
    cli::RemoteOptions opts;
    const char* header;
  } cases[] = {
      {basic, "Authorization: Basic b3BzOnMzY3JldDp4"},  // ops:s3cret:x
      {bearer, "Authorization: Bearer tok.en"},
  };
  for (const auto& c : cases) {
    auto [client, err] = Client::Open(c.opts);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_FALSE(client->Refresh(base::Context::Background(), std::chrono::minutes(1)).second);
    const auto head = server.Requests().back().head;
    EXPECT_NE(head.find(c.header), std::string::npos) << head;
  }
}

TEST(Client, OpenRefusesBadSettings) {
  fixtures::TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "two-lines", "a\nb\n");
  writeFile(dir / "long", std::string(4097, 'x'));
  writeFile(dir / "ok", "secret\n");
  auto with = [](auto change) {
    cli::RemoteOptions o = at("http://prom:9090");
    change(o);
    return o;
  };
  struct {
    cli::RemoteOptions opts;
    std::string want;
  } cases[] = {
      {at("prom:9090"),
       "invalid --prometheus value: not a URL (for example http://prometheus:9090)"},
      {at("ftp://prom"), "invalid --prometheus value: the URL must start with http:// or https://"},
      {at("https://:tok@prom"),
       "invalid --prometheus value: credentials do not belong in the URL: use --prometheus-user "
       "with --prometheus-password-file, or --prometheus-token-file"},
      {at("http://prom/?x=1"),
       "invalid --prometheus value: the URL may not have a query or a fragment"},
      {with([&](auto& o) { o.CAFile = dir / "none"; }),
       "--prometheus-ca \"" + dir / "none" + "\": No such file or directory"},
      {with([&](auto& o) { o.User = "a:b", o.PasswordFile = dir / "ok"; }),
       "invalid --prometheus-user value: a user name has no colon and no control characters"},
      {with([&](auto& o) { o.TokenFile = dir / "empty"; }),
       "--prometheus-token-file \"" + dir / "empty" + "\": the file is empty"},
      {with([&](auto& o) { o.TokenFile = dir / "two-lines"; }),
       "--prometheus-token-file \"" + dir / "two-lines" +
           "\": a secret is one line without control characters"},
      {with([&](auto& o) { o.User = "ops", o.PasswordFile = dir / "long"; }),
       "--prometheus-password-file \"" + dir / "long" + "\": longer than 4096 bytes"},
      {with([&](auto& o) { o.TokenFile = dir.Path(); }),
       "--prometheus-token-file \"" + dir.Path() + "\": not a regular file"},
  };
  for (const auto& c : cases) {
    auto [client, err] = Client::Open(c.opts);
    EXPECT_EQ(err.Message(), c.want) << c.opts.URL;
  }
  auto [client, err] = Client::Open(with([&](auto& o) { o.TokenFile = dir / "ok"; }));
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(client->URL(), "http://prom:9090");
}

// A refresh the dashboard gives up on (at quit) ends without waiting for its time-out.
TEST(Client, EndsWhenCancelled) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  FakeServer server([&cancel = cancel](const FakeRequest&) {
    cancel();
    return FakeReply{.silent = true};
  });
  auto [client, err] = Client::Open(at(server.URL()), timeout(std::chrono::minutes(5)));
  ASSERT_FALSE(err);
  auto [fleet, ferr] = client->Refresh(ctx, std::chrono::minutes(1));
  EXPECT_EQ(ferr.Message(), "Prometheus at " + server.URL() + ": the request was cancelled");
}

TEST(Client, NoServer) {
  std::string url;
  {
    FakeServer gone([](const FakeRequest&) { return FakeReply{}; });
    url = gone.URL();
  }
  auto [client, err] = Client::Open(at(url));
  ASSERT_FALSE(err);
  auto [fleet, ferr] = client->Refresh(base::Context::Background(), std::chrono::minutes(1));
  EXPECT_TRUE(ferr.Message().starts_with("Prometheus at " + url + ": ")) << ferr.Message();
}

}  // namespace
}  // namespace voltrim::remote
