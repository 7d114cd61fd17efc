// Status dots coloured by a state level.
#pragma once

#include <string>
#include <string_view>

#include "telvaros-tui-kit/theme/theme.h"

namespace tuikit::components {

// A status level; every value other than StateOK, StateWarn and StateBad is neutral.
using State = int;
inline constexpr State StateNeutral = 0;
inline constexpr State StateOK = 1;
inline constexpr State StateWarn = 2;
inline constexpr State StateBad = 3;

// Good, Warn, Bad, or TextMuted for a neutral state.
theme::Color stateColor(const theme::Theme& t, State s);
// "ok", "warn", "bad", or "—" for a neutral state.
std::string_view stateLabel(State s);

// "● " and the label (stateLabel when it is empty) in the state's colour. The colour comes
// from the state alone, whatever the label says. With a theme that has no colours, warn and
// bad show in reverse video instead.
std::string DotStatus(std::string_view label, State s, const theme::Theme& t);

}  // namespace tuikit::components
