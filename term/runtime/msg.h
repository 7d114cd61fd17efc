// Messages delivered to a program's update function. Any copyable value can be a message; the
// runtime itself sends key presses and window sizes.
#pragma once

#include <any>
#include <string>

namespace term {

using Msg = std::any;

// A key press, named the usual way: the typed text for a printable key ("q", "+", "é"), a
// name otherwise ("esc", "enter", "up", "f5", "ctrl+c", "alt+x").
struct KeyMsg {
  std::string Key;
};

// The terminal's size in cells, sent at start and after every resize.
struct WindowSizeMsg {
  int Width = 0;
  int Height = 0;
};

}  // namespace term
