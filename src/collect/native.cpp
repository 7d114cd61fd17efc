#include "collect/native.h"

namespace voltrim::collect {

std::unique_ptr<NativeCollector> NewNative() {
  return std::make_unique<NativeCollector>(gpu::New(gpu::Options{}));
}

}  // namespace voltrim::collect
