#include "frontend/app.h"

#include <chrono>
#include <utility>

#include "frontend/fleet_model.h"
#include "frontend/keys.h"
#include "frontend/source.h"
#include "lowlevel/die_by_signal.h"
#include "term/runtime/terminal.h"

namespace voltrim::frontend {
namespace {

// How long a quit waits for cancelled collections to wind down (a probe child to be killed)
// after the terminal is already given back. A collection stuck in the kernel is not waited for.
constexpr auto kQuitGrace = std::chrono::milliseconds(200);

// The loop on the model until the user quits.
base::Error runModel(Model m) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  m.ctx = ctx;
  term::App app;
  app.Init = [&m] { return Init(m); };
  app.Update = [&m](const term::Msg& msg) {
    auto [next, cmd] = Update(std::move(m), msg);
    m = std::move(next);
    return cmd;
  };
  Screen screen;
  app.Draw = [&m, &screen] { return screen.Of(m.shown); };
  term::Program program(std::move(app));
  const term::Result r = program.Run();
  // Collections still under way stop: a probe collector kills its child.
  cancel();
  program.WaitCommands(kQuitGrace);
  if (r.Signal != 0) lowlevel::DieBySignal(r.Signal);
  if (!r.Err.empty()) return base::Error::New(r.Err);
  return base::Error();
}

}  // namespace

base::Error CheckTerminal(const base::GetenvFunc& getenv) {
  if (getenv && getenv("TERM") == "dumb") {
    return base::Error::New("the terminal (TERM=dumb) cannot show the dashboard; use --plain");
  }
  return base::Error();
}

term::Cmd Init(Model& m) {
  return term::Cmd::Batch({startCollection(m), tickCmd(m.shown.refresh)});
}

std::pair<Model, term::Cmd> Update(Model m, const term::Msg& msg) {
  term::Cmd cmd;
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    m.shown.width = size->Width;
    m.shown.height = size->Height;
  } else if (const auto* snap = std::any_cast<snapMsg>(&msg)) {
    takeSnapshot(m, snap->snap);
  } else if (const auto* fleet = std::any_cast<FleetMsg>(&msg)) {
    takeFleet(m, *fleet);
  } else if (const auto* history = std::any_cast<HistoryMsg>(&msg)) {
    cmd = takeHistory(m, *history);
  } else if (std::any_cast<tickMsg>(&msg)) {
    // The timer keeps going while paused or while the source is still busy.
    term::Cmd collect = m.shown.paused ? term::Cmd() : startCollection(m);
    term::Cmd tick = tickCmd(m.shown.refresh);
    cmd = collect ? term::Cmd::Batch({std::move(collect), std::move(tick)}) : std::move(tick);
  } else if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    cmd = onKey(m, key->Key);
  }
  return {std::move(m), std::move(cmd)};
}

term::View View(const Model& m) { return viewOf(m.shown); }

base::Error Run() {
  if (base::Error err = CheckTerminal(base::Getenv)) return err;
  auto [coll, err] = collect::Select(base::Getenv(collect::kCollectorVar));
  if (err) return err;
  std::string source = collectorSource(*coll, base::Getenv);
  return RunWith(std::shared_ptr<collect::Collector>(std::move(coll)), std::move(source));
}

base::Error RunWith(std::shared_ptr<collect::Collector> coll, std::string source) {
  if (base::Error err = CheckTerminal(base::Getenv)) return err;
  return runModel(New(std::move(coll), base::Getenv, std::move(source)));
}

base::Error RunFleet(std::shared_ptr<FleetSource> src, std::string source) {
  if (base::Error err = CheckTerminal(base::Getenv)) return err;
  return runModel(NewFleet(std::move(src), base::Getenv, std::move(source)));
}

std::string Once(const std::shared_ptr<collect::Collector>& coll, int width, int height,
                 std::string source) {
  Model m = New(coll, base::Getenv, std::move(source));
  m = Update(std::move(m), term::WindowSizeMsg{width, height}).first;
  // Collected before the call: a by-value argument may be moved from m before m.ctx is read.
  const term::Msg collected = collectCmd(coll, m.ctx).func()();
  m = Update(std::move(m), collected).first;
  return View(m).Content + "\n";
}

}  // namespace voltrim::frontend
