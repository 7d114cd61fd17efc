// The screen of a view input, and the running dashboard's cache of it.
#pragma once

#include <optional>

#include "frontend/view.h"
#include "term/runtime/program.h"

namespace voltrim::frontend {

// The screen for the input on the alternate screen, over the theme's background.
term::View viewOf(const viewInput& in);

// The screen of a running dashboard, built again only when something it shows has changed:
// most messages (the timer's tick, a key that does nothing) change nothing on it, and
// building a screen costs more than everything else a refresh does.
class Screen {
 public:
  const term::View& Of(const viewInput& in);

 private:
  std::optional<viewInput> drawn_;  // the input the view was built from
  term::View view_;
};

}  // namespace voltrim::frontend
