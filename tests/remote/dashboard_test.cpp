// What the dashboard on a Prometheus server shows of each bad answer: the status line in its
// header, the last good fleet still drawn, and the next good answer taken as if nothing had
// happened.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "bad_answers.h"
#include "fake_server.h"
#include "frontend/app.h"
#include "frontend/fleet_model.h"
#include "frontend/render.h"
#include "net_program/prometheus_source.h"

namespace voltrim::remote {
namespace {

using frontend::Model;

// One refresh, run where the test runs, its result taken by the model.
void refresh(Model& m) {
  const term::Msg msg =
      frontend::refreshCmd(m.fleets, m.ctx, frontend::fleetWindow(m.shown)).func()();
  m = frontend::Update(std::move(m), msg).first;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BadAnswersShown : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadAnswersShown, AreAStatusLineOverTheLastGoodFleet) {
  const BadCase& c = GetParam();
  std::atomic<bool> bad{false};
  FakeServer server([&](const FakeRequest& r) {
    const std::string q = r.Form("query");
    return bad ? c.reply(q) : FakeReply{.body = goodAnswer(q)};
  });
  cli::RemoteOptions o;
  o.URL = server.URL();
  ClientSettings settings;
  settings.Timeout = c.timeout;
  auto [client, err] = Client::Open(o, settings);
  ASSERT_FALSE(err) << err.Message();
  Model m = frontend::NewFleet(net_program::PrometheusSource(std::move(client)), nullptr,
                               net_program::SourceWords(server.URL(), ""));
  m = frontend::Update(std::move(m), term::WindowSizeMsg{120, 30}).first;

  refresh(m);
  ASSERT_TRUE(m.shown.remote->status.starts_with("ok at ")) << m.shown.remote->status;
  bad = true;
  refresh(m);
  const std::string& status = m.shown.remote->status;
  EXPECT_TRUE(m.shown.remote->failing);
  EXPECT_TRUE(has(status, c.want)) << status;
  // The header names the server; the status line does not repeat it.
  EXPECT_FALSE(has(status, server.URL())) << status;
  EXPECT_TRUE(status.starts_with(c.fails ? "data of " : "partial at ")) << status;
  const std::string screen = frontend::render(m.shown);
  EXPECT_TRUE(has(screen, "PROM")) << screen;
  EXPECT_TRUE(has(screen, "h1")) << screen;
  EXPECT_TRUE(has(screen, "GPU0")) << screen;
  // A failed refresh leaves the last good readings; a partial one brings its own.
  if (c.fails) {
    EXPECT_TRUE(has(screen, "123/250W")) << screen;
  }
  EXPECT_FALSE(has(screen, "\x1b[2J"));

  bad = false;
  refresh(m);
  EXPECT_TRUE(m.shown.remote->status.starts_with("ok at ")) << m.shown.remote->status;
  EXPECT_FALSE(m.shown.remote->failing);
}

INSTANTIATE_TEST_SUITE_P(Dashboard, BadAnswersShown, ::testing::ValuesIn(BadCases()), BadCaseName);

}  // namespace
}  // namespace voltrim::remote
