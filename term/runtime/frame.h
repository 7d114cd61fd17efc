// The frame writer: turns whole screens of text into the bytes that update a terminal from the
// previous screen to the next, rewriting only the rows that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

// Synchronized output: the terminal shows a frame only once it is complete, so it never tears.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// Every colour and attribute off: after a styled row, before a clear, and in the bytes that give
// the terminal back.
inline constexpr std::string_view kAttrsOff = "\x1b[m";

class FrameWriter {
 public:
  // The bytes that turn the screen into content (rows joined by line feeds, with colour
  // sequences). Rows from height on are not drawn; a height below 1 draws every row. An
  // unchanged frame gives no bytes at all.
  std::string Frame(std::string_view content, int height);
  // The next frame clears the screen and draws every row (after a resize or when the screen
  // may have been disturbed).
  void Invalidate() { valid_ = false; }

 private:
  std::vector<std::string> rows_;        // what the terminal shows now
  std::vector<std::string_view> split_;  // the rows of the frame being written
  bool valid_ = false;
};

}  // namespace term
