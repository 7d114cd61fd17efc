// Commands: work an update asks the runtime to do. A command runs a function on a background
// thread and delivers its message, fires a one-shot timer, groups other commands, or quits.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "term/runtime/msg.h"

namespace term {

class Cmd {
 public:
  enum class Kind { None, Run, Timer, Batch, Quit };
  using Func = std::function<Msg()>;

  Cmd() = default;  // no command

  // fn runs on a background thread; its result is delivered as a message.
  static Cmd Run(Func fn);
  // After d, fn runs on the event loop and its result is delivered. Nothing aligns to the clock.
  static Cmd After(std::chrono::nanoseconds d, Func fn);
  // All entries run concurrently; empty ones are dropped.
  static Cmd Batch(std::vector<Cmd> cmds);
  // Ends the program at once.
  static Cmd Quit();

  Kind kind() const { return kind_; }
  explicit operator bool() const { return kind_ != Kind::None; }
  // The function of a Run or Timer command.
  const Func& func() const { return fn_; }
  // The delay of a Timer command.
  std::chrono::nanoseconds delay() const { return delay_; }
  // The entries of a Batch command.
  const std::vector<Cmd>& children() const { return children_; }

 private:
  Kind kind_ = Kind::None;
  Func fn_;
  std::chrono::nanoseconds delay_{0};
  std::vector<Cmd> children_;
};

}  // namespace term
