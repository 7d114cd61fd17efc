// An output stream the writers put text into. The record writers write and move on; whoever
// drives them asks the stream afterwards whether everything arrived.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace voltrim::base {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view text) = 0;
  // Everything written since the last call is one whole record. A stream that holds text
  // until then passes the record on here; the others need not care.
  virtual void EndRecord() {}
  // The first failure of a write, or no error. Streams that cannot fail keep the default.
  virtual Error Err() const { return {}; }
};

// Writes straight to a file descriptor, unbuffered. Short writes continue where they stopped,
// EINTR is retried and a descriptor that would block (a non-blocking pipe with a slow reader)
// is waited for, so nothing is ever dropped. The first real failure is kept and every later
// write is skipped, so a dead stream costs nothing and is reported once.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;
  Error Err() const override { return err_; }

 private:
  int fd_;
  Error err_;
};

// Collects everything written, for tests and for callers that want the text, such as a
// driver that builds a whole record before writing it out.
class StringWriter : public Writer {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }
  // Empties the text and keeps its storage for the next one.
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace voltrim::base
