#include "collect/native.h"

#include "base/env.h"

namespace voltrim::collect {

std::unique_ptr<NativeCollector> NewNative() {
  gpu::Options opt;
  opt.NoWake = gpu::NoWakeRequested(base::Getenv(gpu::kNoWakeEnv));
  opt.FullScan = gpu::FullScanRequested(base::Getenv(gpu::kFullScanEnv));
  return std::make_unique<NativeCollector>(gpu::New(opt));
}

}  // namespace voltrim::collect
