// Assembles one output line at a time in a reused buffer and hands each finished line to the
// writer. The emission driver's writer holds the lines until the record is complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/writer.h"
#include "emit/format.h"

namespace voltrim::emit {

class LineWriter {
 public:
  explicit LineWriter(base::Writer& w) : w_(w) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  LineWriter& s(std::string_view text) {  // %s
    buf_.append(text);
    return *this;
  }
  LineWriter& d(int64_t v) {  // %d
    base::AppendInt(buf_, v);
    return *this;
  }
  LineWriter& u(uint64_t v) {  // %d of an unsigned value
    base::AppendUint(buf_, v);
    return *this;
  }
  LineWriter& f0(double v) {  // %.0f
    base::AppendFixed(buf_, v, 0);
    return *this;
  }
  LineWriter& f1(double v) {  // %.1f
    base::AppendFixed(buf_, v, 1);
    return *this;
  }
  LineWriter& q(std::string_view text) {  // %q
    base::AppendQuoted(buf_, text);
    return *this;
  }
  LineWriter& v(std::string_view text) {  // %s of an unquoted value that came from outside
    appendUnquoted(buf_, text);
    return *this;
  }
  // Ends the line with LF and writes it.
  void end() {
    buf_ += '\n';
    w_.Write(buf_);
    buf_.clear();
  }

 private:
  base::Writer& w_;
  std::string buf_;
};

}  // namespace voltrim::emit
