// Label text from a server reaches the dashboard's screens only made safe: every field the
// fleet's records fill from labels is drawn through the dashboard's own sanitising.
#include <gtest/gtest.h>

#include "exposition.h"
#include "frontend/app.h"
#include "frontend/fleet_model.h"
#include "frontend/render.h"
#include "net_program/prometheus_source.h"
#include "remote/assemble.h"

namespace voltrim::remote {
namespace {

// A retitle, a screen clear, a bell and a line feed.
constexpr const char* kHostile = "x\x1b]0;owned\a\x1b[2J\ny";

TEST(Drawn, LabelTextIsMadeSafe) {
  const std::string hostile(kHostile);
  const std::vector<OwnedSeries> series = {
      {{{"__name__", "b70_gpu_power_cap_milliwatts"},
        {"instance", hostile},
        {"gpu", "0"},
        {"pci", hostile},
        {"name", "Intel " + hostile + " B70"}},
       "250000"},
      {{{"__name__", "b70_gpu_throttle_limited"}, {"instance", hostile}, {"gpu", "0"}}, "1"},
      {{{"__name__", "b70_process_vram_bytes"},
        {"instance", hostile},
        {"pid", "7"},
        {"gpu", "0"},
        {"name", hostile}},
       "1048576"},
  };
  FleetBuilder b;
  for (const auto& o : series) {
    const Series s = o.View(1'750'000'000'000);
    const std::string name = o.Name();
    ASSERT_FALSE(name == "b70_gpu_power_cap_milliwatts" ? b.AddIdentity(s)
                 : name.starts_with("b70_gpu_")         ? b.AddCard(s)
                                                        : b.AddProcess(s));
  }
  const Fleet f = b.Finish(1'750'000'000'000);
  ASSERT_EQ(f.Hosts.size(), 1U);

  const auto expectSafe = [](const frontend::viewInput& in) {
    const std::string screen = frontend::render(in);
    EXPECT_EQ(screen.find("\x1b]"), std::string::npos);
    EXPECT_EQ(screen.find('\a'), std::string::npos);
    EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), in.height - 1);
  };
  for (auto view :
       {frontend::ViewMode::Cards, frontend::ViewMode::Fleet, frontend::ViewMode::Graphs}) {
    frontend::viewInput in;
    in.width = 120;
    in.height = 40;
    in.snap = f.Hosts[0].Snap;
    in.view = view;
    expectSafe(in);
  }

  // The fleet's own screens: the host lines, the processes' hosts, the focused host's line.
  frontend::Model m = frontend::NewFleet(
      nullptr, nullptr, net_program::SourceWords("http://prom:9090", "{job=\"" + hostile + "\"}"));
  const auto send = [&m](const term::Msg& msg) { m = frontend::Update(std::move(m), msg).first; };
  send(term::WindowSizeMsg{120, 40});
  send(frontend::FleetMsg{std::make_shared<snapshot::Fleet>(f), "", 1'750'000'000'000});
  ASSERT_EQ(m.shown.remote->hosts->size(), 1U);
  for (const char* key : {"", "tab", "f", "g"}) {
    if (*key != '\0') send(term::KeyMsg{key});
    SCOPED_TRACE(key);
    expectSafe(m.shown);
  }
  send(frontend::FleetMsg{{}, hostile, 1'750'000'001'000});
  expectSafe(m.shown);
}

}  // namespace
}  // namespace voltrim::remote
