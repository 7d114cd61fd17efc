#include "frontend/commands.h"

#include <utility>

#include "term/runtime/msg.h"

namespace voltrim::frontend {

term::Cmd collectCmd(std::shared_ptr<collect::Collector> coll, base::Context ctx) {
  return term::Cmd::Run([coll = std::move(coll), ctx = std::move(ctx)]() -> term::Msg {
    auto [snap, err] = coll->Collect(ctx);
    if (err) snap.Errs.push_back(err.Message());
    return snapMsg{std::move(snap)};
  });
}

term::Cmd tickCmd(std::chrono::nanoseconds d) {
  return term::Cmd::After(d, [] { return term::Msg(tickMsg{}); });
}

term::Cmd startCollection(Model& m) {
  if (m.collecting >= kMaxCollections) return term::Cmd();
  m.collecting++;
  return collectCmd(m.coll, m.ctx);
}

}  // namespace voltrim::frontend
