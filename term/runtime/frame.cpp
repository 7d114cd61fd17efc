#include "term/runtime/frame.h"

namespace term {
namespace {

void splitRows(std::string_view content, int height, std::vector<std::string_view>& rows) {
  rows.clear();
  size_t start = 0;
  while (height < 1 || static_cast<int>(rows.size()) < height) {
    const size_t nl = content.find('\n', start);
    rows.push_back(content.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void moveTo(std::string& out, size_t row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ";1H";
}

// Clears the row first and writes the text after, so that a row that fills the last column
// is never cut by the erase; colours are reset after it so that the next erase uses the
// default background.
void writeRow(std::string& out, size_t row, std::string_view text, bool cleared) {
  if (cleared && text.empty()) return;
  moveTo(out, row);
  if (!cleared) out += "\x1b[2K";
  out += text;
  if (text.find('\x1b') != std::string_view::npos) out += kAttrsOff;
}

}  // namespace

std::string FrameWriter::Frame(std::string_view content, int height) {
  splitRows(content, height, split_);
  const auto& rows = split_;
  std::string body;
  if (!valid_) {
    body += kAttrsOff;
    body += "\x1b[2J";
    for (size_t i = 0; i < rows.size(); i++) writeRow(body, i, rows[i], true);
  } else {
    for (size_t i = 0; i < rows.size(); i++) {
      const bool changed = i < rows_.size() ? rows_[i] != rows[i] : !rows[i].empty();
      if (changed) writeRow(body, i, rows[i], false);
    }
    for (size_t i = rows.size(); i < rows_.size(); i++) {
      if (!rows_[i].empty()) writeRow(body, i, "", false);
    }
  }
  valid_ = true;
  // Row by row, so that a row's storage is reused from frame to frame.
  rows_.resize(rows.size());
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows_[i] != rows[i]) rows_[i].assign(rows[i]);
  }
  if (body.empty()) return body;
  std::string out;
  out.reserve(body.size() + kSyncBegin.size() + kSyncEnd.size());
  out += kSyncBegin;
  out += body;
  out += kSyncEnd;
  return out;
}

}  // namespace term
