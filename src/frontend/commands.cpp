#include "frontend/commands.h"

#include <utility>

#include "frontend/fleet_model.h"
#include "term/runtime/msg.h"

namespace voltrim::frontend {

term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx) {
  return term::Cmd::Run([coll = std::move(coll), ctx = std::move(ctx)]() -> term::Msg {
    auto [snap, err] = coll->Collect(ctx);
    if (err) snap.Errs.push_back(err.Message());
    return snapMsg{std::move(snap)};
  });
}

term::Cmd refreshCmd(std::shared_ptr<FleetSource> src, base::Context ctx,
                     std::chrono::milliseconds window, base::ClockFunc clock) {
  return term::Cmd::Run([src = std::move(src), ctx = std::move(ctx), window,
                         clock = std::move(clock)]() -> term::Msg {
    auto [fleet, err] = src->Refresh(ctx, window);
    auto taken = err ? nullptr : std::make_shared<snapshot::Fleet>(std::move(fleet));
    return FleetMsg{std::move(taken), err ? err.Message() : "", clock()};
  });
}

term::Cmd historyCmd(std::shared_ptr<FleetSource> src, base::Context ctx,
                     std::chrono::milliseconds window, int points, std::string instance) {
  return term::Cmd::Run([src = std::move(src), ctx = std::move(ctx), window, points,
                         instance = std::move(instance)]() -> term::Msg {
    auto [history, err] = src->History(ctx, window, points, instance);
    return HistoryMsg{instance, std::move(history), err ? err.Message() : ""};
  });
}

term::Cmd tickCmd(std::chrono::nanoseconds d) {
  return term::Cmd::After(d, [] { return term::Msg(tickMsg{}); });
}

term::Cmd startCollection(Model& m) {
  if (m.collecting >= kMaxCollections) return term::Cmd();
  m.collecting++;
  if (m.fleets) return refreshCmd(m.fleets, m.ctx, fleetWindow(m.shown));
  return collectCmd(m.coll, m.ctx);
}

}  // namespace voltrim::frontend
