// Runs a test as if under the given effective user ID, restoring the real lookup afterwards.
#pragma once

#include <functional>

#include "emit/format.h"

namespace voltrim::emit::testdata {

class UIDOverride {
 public:
  explicit UIDOverride(unsigned uid) : saved_(effectiveUID) {
    effectiveUID = [uid] { return uid; };
  }
  ~UIDOverride() { effectiveUID = saved_; }
  UIDOverride(const UIDOverride&) = delete;
  UIDOverride& operator=(const UIDOverride&) = delete;

 private:
  std::function<unsigned()> saved_;
};

}  // namespace voltrim::emit::testdata
