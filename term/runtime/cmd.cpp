#include "term/runtime/cmd.h"

#include <utility>

namespace term {

Cmd Cmd::Run(Func fn) {
  Cmd c;
  if (!fn) return c;
  c.kind_ = Kind::Run;
  c.fn_ = std::move(fn);
  return c;
}

Cmd Cmd::After(std::chrono::nanoseconds d, Func fn) {
  Cmd c;
  if (!fn) return c;
  c.kind_ = Kind::Timer;
  c.fn_ = std::move(fn);
  c.delay_ = d;
  return c;
}

Cmd Cmd::Batch(std::vector<Cmd> cmds) {
  Cmd c;
  c.kind_ = Kind::Batch;
  for (auto& cmd : cmds) {
    if (cmd) c.children_.push_back(std::move(cmd));
  }
  return c;
}

Cmd Cmd::Quit() {
  Cmd c;
  c.kind_ = Kind::Quit;
  return c;
}

}  // namespace term
