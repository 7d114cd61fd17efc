#include "term/style/style.h"

#include <charconv>
#include <cstdint>

#include "term/style/text.h"

namespace term {

namespace {

// Longest prefix: "\x1b[1;7;38;2;255;255;255;48;2;255;255;255m".
constexpr size_t kPrefixMax = 50;

char* appendColor(char* p, const char* lead, Color c) {
  for (; *lead; ++lead) *p++ = *lead;
  for (uint8_t v : {c.R, c.G, c.B}) {
    *p++ = ';';
    p = std::to_chars(p, p + 3, v).ptr;
  }
  return p;
}

}  // namespace

void Style::appendLine(std::string& out, std::string_view line, std::string_view prefix) const {
  if (line.empty() && padH_ == 0) return;
  out += prefix;
  out.append(static_cast<size_t>(padH_), ' ');
  out += line;
  out.append(static_cast<size_t>(padH_), ' ');
  if (!prefix.empty()) out += kReset;
}

void Style::RenderTo(std::string& out, std::string_view text) const {
  char buf[kPrefixMax];
  char* p = buf;
  if (bold_ || reverse_ || fg_.Set || bg_.Set) {
    *p++ = '\x1b';
    *p++ = '[';
    if (bold_) *p++ = '1';
    if (reverse_) {
      if (bold_) *p++ = ';';
      *p++ = '7';
    }
    if (fg_.Set) p = appendColor(p, p == buf + 2 ? "38;2" : ";38;2", fg_);
    if (bg_.Set) p = appendColor(p, p == buf + 2 ? "48;2" : ";48;2", bg_);
    *p++ = 'm';
  }
  std::string_view prefix(buf, static_cast<size_t>(p - buf));

  // Blank padding rows span the widest line and the side padding.
  std::string blank;
  if (padV_ > 0) {
    const int blankWidth = Width(text) + 2 * padH_;
    blank.assign(static_cast<size_t>(blankWidth), ' ');
  }
  auto blankRows = [&] {
    for (int i = 0; i < padV_; ++i) {
      out += prefix;
      out += blank;
      if (!prefix.empty()) out += kReset;
      out += '\n';
    }
  };
  blankRows();
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    appendLine(out, text.substr(start, nl - start), prefix);
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  if (padV_ > 0) {
    out += '\n';
    blankRows();
    out.pop_back();  // no line feed after the last padding row
  }
}

std::string Style::Render(std::string_view text) const {
  std::string out;
  RenderTo(out, text);
  return out;
}

}  // namespace term
