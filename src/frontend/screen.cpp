#include "frontend/screen.h"

#include <cstdio>
#include <string>

#include "frontend/render.h"

namespace voltrim::frontend {
namespace {

std::string hexOf(const Color& c) {
  if (!c.Set) return "";
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.R, c.G, c.B);
  return buf;
}

}  // namespace

term::View viewOf(const viewInput& in) {
  return term::View{render(in), true, hexOf(in.theme.Background)};
}

const term::View& Screen::Of(const viewInput& in) {
  if (!drawn_ || *drawn_ != in) {
    view_ = viewOf(in);
    drawn_ = in;  // into the storage the last input drawn holds
  }
  return view_;
}

}  // namespace voltrim::frontend
