#include "remote/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

#include "fake_server.h"
#include "fixtures/temp_dir.h"

namespace voltrim::remote {
namespace {

using Labels = std::map<std::string, std::string>;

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

// A series of a vector answer as the API writes it; the labels are JSON text already.
std::string series(const Labels& labels, const std::string& value) {
  std::string out = "{\"metric\":{";
  for (const auto& [k, v] : labels) {
    if (out.back() != '{') out += ',';
    out += "\"" + k + "\":\"" + v + "\"";
  }
  return out + "},\"value\":[1750000000.5,\"" + value + "\"]}";
}

std::string vectorOf(const std::vector<std::string>& items, const std::string& extra = "") {
  std::string out = R"({"status":"success","data":{"resultType":"vector","result":[)";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]}" + extra + "}";
}

// A healthy host h1 with one card, answered query by query.
std::string goodAnswer(const std::string& query) {
  if (query.find("voltrim_fact") != std::string::npos) {
    return vectorOf({series({{"instance", "h1"}, {"voltrim_fact", "newest"}}, "1750000000"),
                     series({{"instance", "h1"}, {"voltrim_fact", "samples"}}, "300")});
  }
  if (query.find("pci, name") != std::string::npos) {
    return vectorOf({series(
        {{"instance", "h1"}, {"gpu", "0"}, {"pci", "0000:03:00.0"}, {"name", "Intel Arc Pro B70"}},
        "250000")});
  }
  if (query.find("b70_process") != std::string::npos) {
    return vectorOf({series({{"__name__", "b70_processes_denied"}, {"instance", "h1"}}, "0")});
  }
  return vectorOf({series(
      {{"__name__", "b70_gpu_power_milliwatts"}, {"instance", "h1"}, {"gpu", "0"}}, "123000")});
}

bool isCardQuery(const std::string& q) { return q.find("b70_gpu_.+") != std::string::npos; }

std::string nested(int depth) {
  return R"({"status":"success","data":{"x":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}}";
}

// An answer of a million series (a thousand cards, a thousand times over), made as it is
// sent.
std::function<std::string()> millionSeries() {
  std::string block;
  for (int k = 0; k < 1000; k++) {
    block += "," + series({{"__name__", "b70_gpu_power_milliwatts"},
                           {"instance", "h1"},
                           {"gpu", std::to_string(k)}},
                          "1");
  }
  auto sent = std::make_shared<int>(0);
  return [sent, block]() -> std::string {
    const int n = (*sent)++;
    if (n == 1000) return "]}}";
    if (n > 1000) return "";
    if (n > 0) return block;
    return R"({"status":"success","data":{"resultType":"vector","result":[)" + block.substr(1);
  };
}

struct BadCase {
  const char* name;
  std::function<FakeReply(const std::string& query)> reply;
  const char* want;  // in the error's message, or in a note when the refresh succeeds
  bool fails = true;
  uint64_t maxSent = 0;  // when set: the server got to write no more than this
  std::chrono::milliseconds timeout{10'000};
};

const BadCase kBadCases[] = {
    {"not JSON", [](auto&) { return FakeReply{.body = "<html>busy</html>"}; },
     "the answer is not JSON (Invalid value. at byte 1)"},
    {"truncated JSON", [](auto&) { return FakeReply{.body = R"({"status":"success","data":{)"}; },
     "the answer is not JSON"},
    {"no data", [](auto&) { return FakeReply{.body = R"({"status":"success"})"}; },
     "the answer has no data"},
    {"matrix for a vector",
     [](auto&) {
       return FakeReply{.body =
                            R"({"status":"success","data":{"resultType":"matrix","result":[]}})"};
     },
     "the answer is a matrix, not a vector"},
    {"scalar for a vector",
     [](auto&) {
       return FakeReply{
           .body = R"({"status":"success","data":{"resultType":"scalar","result":[1,"1"]}})"};
     },
     "the result is not a list of series"},
    {"sample without value",
     [](auto&) { return FakeReply{.body = vectorOf({R"({"metric":{},"value":[1]})"})}; },
     "a sample is not [time, value]"},
    {"not an object", [](auto&) { return FakeReply{.body = "[1,2]"}; },
     "the answer is not an object"},
    {"nested deeply", [](auto&) { return FakeReply{.body = nested(100000)}; },
     "the answer is nested too deeply"},
    {"error status 400",
     [](auto&) {
       return FakeReply{
           .status = 400,
           .body = R"({"status":"error","errorType":"bad_data","error":"parse error at char 3"})"};
     },
     "answered 400: bad_data: parse error at char 3"},
    {"error status 503",
     [](auto&) {
       return FakeReply{.status = 503, .body = "Service Unavailable\n<html>...</html>"};
     },
     "answered 503: Service Unavailable"},
    {"unauthorised", [](auto&) { return FakeReply{.status = 401}; },
     "answered 401 (check the credentials)"},
    {"error text with escapes",
     [](auto&) {
       return FakeReply{
           .status = 422,
           .body = R"({"status":"error","errorType":"execution","error":"a\u001b[2Jb\nc"})"};
     },
     "answered 422: execution: a\xef\xbf\xbd[2Jb\xef\xbf\xbd"
     "c"},
    {"never answers", [](auto&) { return FakeReply{.silent = true}; }, "no answer within 300 ms",
     true, 0, std::chrono::milliseconds(300)},
    // About 80 MB: the transfer ends at the limit, the answer is never read whole.
    {"a million series", [](auto&) { return FakeReply{.pieces = millionSeries()}; },
     "the answer is larger than 32 MiB: narrow it with --match", true, 48U << 20},
    {"more cards than shown",
     [](const std::string& q) {
       std::vector<std::string> cards;
       for (int i = 0; i <= 4096; i++) {
         cards.push_back(series({{"__name__", "b70_gpu_power_milliwatts"},
                                 {"instance", "h1"},
                                 {"gpu", std::to_string(i)}},
                                "1"));
       }
       return FakeReply{.body = isCardQuery(q) ? vectorOf(cards) : goodAnswer(q)};
     },
     "the answer has more than 4096 cards: narrow it with --match"},
    {"partial with warnings",
     [](const std::string& q) {
       std::string body = goodAnswer(q);
       if (isCardQuery(q))
         body.insert(body.size() - 1, R"(,"warnings":["remote store r2 timed out"])");
       return FakeReply{.body = body};
     },
     "Prometheus warns: remote store r2 timed out", false},
    {"NaN and +Inf",
     [](const std::string& q) {
       const Labels card{{"instance", "h1"}, {"gpu", "0"}};
       auto with = [&](const char* family) {
         Labels l = card;
         l["__name__"] = family;
         return l;
       };
       return FakeReply{.body = isCardQuery(q)
                                    ? vectorOf({series(with("b70_gpu_power_milliwatts"), "NaN"),
                                                series(with("b70_gpu_utilization_percent"), "+Inf"),
                                                series(with("b70_gpu_fan_rpm"), "-Inf"),
                                                series(with("b70_gpu_pcie_link_width"), "1e300")})
                                    : goodAnswer(q)};
     },
     "4 samples are left out: not finite numbers, out of range or badly labelled", false},
};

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

INSTANTIATE_TEST_SUITE_P(Refresh, BadAnswers, ::testing::ValuesIn(kBadCases), [](const auto& p) {
  std::string name = p.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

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
