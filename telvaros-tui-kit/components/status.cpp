#include "telvaros-tui-kit/components/status.h"

namespace tuikit::components {

theme::Color stateColor(const theme::Theme& t, State s) {
  switch (s) {
    case StateOK:
      return t.Good;
    case StateWarn:
      return t.Warn;
    case StateBad:
      return t.Bad;
    default:
      return t.TextMuted;
  }
}

std::string_view stateLabel(State s) {
  switch (s) {
    case StateOK:
      return "ok";
    case StateWarn:
      return "warn";
    case StateBad:
      return "bad";
    default:
      return "—";
  }
}

std::string DotStatus(std::string_view label, State s, const theme::Theme& t) {
  std::string text = "● ";
  text += label.empty() ? stateLabel(s) : label;
  const theme::Color c = stateColor(t, s);
  term::Style style = theme::Fg(t, c);
  // A palette without colours (NO_COLOR): a state that asks for attention shows reversed.
  if (!c.Set && (s == StateWarn || s == StateBad)) style.Reverse();
  return style.Render(text);
}

}  // namespace tuikit::components
