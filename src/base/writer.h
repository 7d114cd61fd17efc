// An output stream the writers put text into. Results of writes are not reported: the
// plain formats write and move on.
#pragma once

#include <string>
#include <string_view>

namespace voltrim::base {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view text) = 0;
};

// Writes straight to a file descriptor, unbuffered, retrying short writes and EINTR.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;

 private:
  int fd_;
};

// Collects everything written, for tests and for callers that want the text.
class StringWriter : public Writer {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace voltrim::base
