#include "term/runtime/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "term/runtime/frame.h"
#include "term/runtime/signals.h"
#include "term/style/color.h"

namespace term {
namespace {

constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
constexpr std::string_view kCursorHide = "\x1b[?25l";
constexpr std::string_view kCursorShow = "\x1b[?25h";
// Rows never wrap: a row too wide for the terminal is cut at its edge instead of spilling
// into the next row or scrolling the screen.
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kWrapOn = "\x1b[?7h";
constexpr std::string_view kResetBackground = "\x1b]111\x07";

std::string setBackground(const std::string& hex) { return "\x1b]11;" + hex + "\x07"; }

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a terminal that went away: nothing more to do
    bytes.remove_prefix(static_cast<size_t>(w));
  }
}

termios rawModes(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

std::pair<std::unique_ptr<Terminal>, std::string> Terminal::Open() {
  const bool in_tty = ::isatty(STDIN_FILENO) == 1;
  const bool out_tty = ::isatty(STDOUT_FILENO) == 1;
  int tty = -1;
  if (!in_tty || !out_tty) {
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
      return {nullptr,
              std::string("no terminal to draw on (open /dev/tty: ") + std::strerror(errno) + ")"};
    }
  }
  auto t = std::make_unique<Terminal>(in_tty ? STDIN_FILENO : tty, out_tty ? STDOUT_FILENO : tty);
  t->owned_.reset(tty);
  return {std::move(t), ""};
}

Terminal::~Terminal() { Restore(); }

Size SizeOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

Size Terminal::GetSize() const {
  const Size s = SizeOf(out_);
  return s.Width > 0 || s.Height > 0 ? s : SizeOf(in_);
}

std::string Terminal::Start() {
  if (::tcgetattr(in_, &saved_) != 0) {
    return std::string("reading the terminal's modes: ") + std::strerror(errno);
  }
  const termios raw = rawModes(saved_);
  if (::tcsetattr(in_, TCSANOW, &raw) != 0) {
    return std::string("setting the terminal's modes: ") + std::strerror(errno);
  }
  started_ = true;
  publishRestore();
  std::string seq(kCursorHide);
  seq += kWrapOff;
  writeAll(out_, seq);
  return "";
}

bool Terminal::Apply(bool alt_screen, const std::string& background) {
  // Only a colour the styles could draw: # and six hex digits, nothing that could end the
  // sequence early.
  const std::string bg = ParseHex(background).Set ? background : "";
  if (alt_screen == alt_screen_ && bg == background_) return false;
  std::string seq;
  if (alt_screen != alt_screen_) seq += alt_screen ? kAltScreenOn : kAltScreenOff;
  if (bg != background_) seq += bg.empty() ? std::string(kResetBackground) : setBackground(bg);
  alt_screen_ = alt_screen;
  background_ = bg;
  publishRestore();
  writeAll(out_, seq);
  return true;
}

void Terminal::Write(std::string_view bytes) const { writeAll(out_, bytes); }

// The bytes that undo everything set: also the end of a frame cut short, and the colours.
std::string Terminal::restoreBytes() const {
  std::string seq(kSyncEnd);
  seq += kAttrsOff;
  seq += kWrapOn;
  if (!background_.empty()) seq += kResetBackground;
  seq += kCursorShow;
  if (alt_screen_) seq += kAltScreenOff;
  return seq;
}

void Terminal::publishRestore() const { detail::ArmRestore(in_, out_, saved_, restoreBytes()); }

void Terminal::Suspend() {
  if (!started_) return;
  detail::DisarmRestore();
  writeAll(out_, restoreBytes());
  ::tcsetattr(in_, TCSANOW, &saved_);
}

void Terminal::Restore() {
  Suspend();
  started_ = false;
  alt_screen_ = false;
  background_.clear();
}

std::string Terminal::Resume() {
  if (!started_) return "";
  const termios raw = rawModes(saved_);
  if (::tcsetattr(in_, TCSANOW, &raw) != 0) {
    // Suspend gave everything back already: nothing is left to undo.
    started_ = false;
    alt_screen_ = false;
    background_.clear();
    return std::string("setting the terminal's modes: ") + std::strerror(errno);
  }
  std::string seq;
  if (alt_screen_) seq += kAltScreenOn;
  if (!background_.empty()) seq += setBackground(background_);
  seq += kCursorHide;
  seq += kWrapOff;
  publishRestore();
  writeAll(out_, seq);
  return "";
}

}  // namespace term
