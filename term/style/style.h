// Text styles rendered as 24-bit colour escape sequences. A style is a small value: copying
// and changing one never affects another.
#pragma once

#include <string>
#include <string_view>

#include "term/style/color.h"

namespace term {

// The sequence that ends every styled run.
inline constexpr std::string_view kReset = "\x1b[0m";

class Style {
 public:
  Style& Foreground(Color c) {
    fg_ = c;
    return *this;
  }
  Style& Background(Color c) {
    bg_ = c;
    return *this;
  }
  Style& Bold(bool on = true) {
    bold_ = on;
    return *this;
  }
  // Foreground and background swapped: emphasis that needs no colour.
  Style& Reverse(bool on = true) {
    reverse_ = on;
    return *this;
  }
  // Cells of padding above and below, and left and right, of the text; they carry the
  // background. Negative counts mean none.
  Style& Padding(int vertical, int horizontal) {
    padV_ = vertical < 0 ? 0 : vertical;
    padH_ = horizontal < 0 ? 0 : horizontal;
    return *this;
  }

  Color GetForeground() const { return fg_; }
  Color GetBackground() const { return bg_; }
  bool GetBold() const { return bold_; }
  bool GetReverse() const { return reverse_; }
  int GetPaddingVertical() const { return padV_; }
  int GetPaddingHorizontal() const { return padH_; }

  // The text wrapped in this style's sequences, line by line, so that every line of the
  // result opens and closes its own colours. A run with nothing to show (an empty line
  // without padding) is left bare, and a style with no attribute adds no sequence at all.
  std::string Render(std::string_view text) const;
  // Appends Render(text) to out; the form for hot paths that reuse a buffer.
  void RenderTo(std::string& out, std::string_view text) const;

  bool operator==(const Style&) const = default;

 private:
  void appendLine(std::string& out, std::string_view line, std::string_view prefix) const;

  Color fg_;
  Color bg_;
  bool bold_ = false;
  bool reverse_ = false;
  int padV_ = 0;
  int padH_ = 0;
};

}  // namespace term
