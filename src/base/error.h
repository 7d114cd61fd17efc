// Errors as values: one plain message, optionally wrapping a cause.
#pragma once

#include <memory>
#include <string>

namespace voltrim::base {

class Error {
 public:
  Error() = default;  // no error

  // A new error with the given message.
  static Error New(std::string message);
  // An error for a failed system call: the message is strerror(errnum).
  static Error FromErrno(int errnum);
  // "<prefix><cause's message>", keeping the cause reachable through Unwrap.
  static Error Wrap(std::string prefix, const Error& cause);

  explicit operator bool() const { return set_; }
  const std::string& Message() const { return message_; }
  // The wrapped cause, or nullptr.
  const Error* Unwrap() const { return cause_.get(); }
  // The system error number of this error or of the first cause that has one; 0 if none.
  int Errno() const;

 private:
  bool set_ = false;
  std::string message_;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

}  // namespace voltrim::base
