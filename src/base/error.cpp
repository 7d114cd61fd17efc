#include "base/error.h"

#include <cstring>
#include <utility>

namespace voltrim::base {

Error Error::New(std::string message) {
  Error e;
  e.set_ = true;
  e.message_ = std::move(message);
  return e;
}

Error Error::FromErrno(int errnum) {
  Error e = New(std::strerror(errnum));
  e.errno_ = errnum;
  return e;
}

Error Error::Wrap(std::string prefix, const Error& cause) {
  Error e = New(std::move(prefix) + cause.Message());
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

int Error::Errno() const {
  for (const Error* e = this; e != nullptr; e = e->Unwrap()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

}  // namespace voltrim::base
