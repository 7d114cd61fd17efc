// The terminal a program draws on: finding it, raw mode, the alternate screen, the hidden
// cursor, the default background colour, and giving all of it back on every way out.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "lowlevel/unique_fd.h"

namespace term {

struct Size {
  int Width = 0;
  int Height = 0;
};

// The size of the terminal on fd; zero when fd is not a terminal or does not know its size.
Size SizeOf(int fd);

class Terminal {
 public:
  // The terminal on standard input and output; the controlling terminal (/dev/tty) for
  // whichever of them is not one. An error text when there is no terminal at all.
  static std::pair<std::unique_ptr<Terminal>, std::string> Open();
  // A terminal on descriptors the caller owns (tests use a pseudo-terminal).
  Terminal(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int InFd() const { return in_; }
  Size GetSize() const;

  // Raw input (no echo, no line editing, no signals from keys), the cursor hidden and lines
  // that never wrap. An error text when the terminal's modes cannot be read or set.
  std::string Start();
  // Switches the alternate screen and the default background (#rrggbb, "" for the
  // terminal's own) to what is asked; true when the screen must be drawn anew.
  bool Apply(bool alt_screen, const std::string& background);
  void Write(std::string_view bytes) const;
  // Gives the terminal back as it was found. Safe to call more than once.
  void Restore();
  // Gives the terminal back for a while (the process is about to stop) ...
  void Suspend();
  // ... and takes it again with the same settings once the process continues. An error text
  // when raw input cannot be set again: the terminal is then left as Suspend gave it back,
  // and Restore has nothing more to do.
  std::string Resume();

 private:
  std::string restoreBytes() const;
  void publishRestore() const;

  int in_ = -1, out_ = -1;
  lowlevel::UniqueFd owned_;  // /dev/tty when opened here
  bool started_ = false;
  termios saved_{};
  bool alt_screen_ = false;
  std::string background_;
};

}  // namespace term
