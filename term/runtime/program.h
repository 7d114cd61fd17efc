// The model-update-view loop. The program's state lives in the closures of App; the loop calls
// them one at a time on its own thread, runs the commands they return and draws each frame.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "term/runtime/cmd.h"
#include "term/runtime/msg.h"

namespace term {

// What the program shows: the screen text (rows joined by line feeds), whether it takes the
// alternate screen, and the terminal's default background colour (#rrggbb, "" to keep the
// terminal's own). Both settings are put back when the program ends.
struct View {
  std::string Content;
  bool AltScreen = false;
  std::string Background;
};

struct App {
  std::function<Cmd()> Init;
  std::function<Cmd(const Msg&)> Update;
  std::function<View()> Draw;
};

struct Result {
  std::string Err;  // why the program could not start or went on no longer; "" after a quit
  int Signal = 0;   // the termination signal that ended it (SIGTERM, SIGHUP, ...), else 0
};

class Terminal;
namespace detail {
class Workers;
}

class Program {
 public:
  explicit Program(App app);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs on the process's terminal until a quit command, a termination signal or an error.
  // The terminal is given back before it returns, whichever way it ends.
  Result Run();
  // The same on a terminal the caller opened.
  Result Run(Terminal& terminal);
  // Waits up to timeout for the background commands still running; true when none is left.
  // Run returns without waiting for them.
  bool WaitCommands(std::chrono::milliseconds timeout);

 private:
  App app_;
  std::shared_ptr<detail::Workers> workers_;
};

}  // namespace term
