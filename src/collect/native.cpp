/*
 * Builds the native collector from three environment settings read through the given getenv,
 * handing the resulting options to the gpu collector.
 */
#include "collect/native.h"

#include "energy/idle.h"

namespace voltrim::collect {

std::pair<std::unique_ptr<NativeCollector>, base::Error> NewNative(const base::GetenvFunc& getenv) {
  gpu::Options opt;
  opt.NoWake = gpu::NoWakeRequested(getenv(gpu::kNoWakeEnv));
  opt.FullScan = gpu::FullScanRequested(getenv(gpu::kFullScanEnv));
  auto [idleMW, err] = energy::ParseIdleWatts(getenv(energy::kIdleWattsVar));
  // An unusable idle-watts value yields no collector, only the error.
  if (err) return {nullptr, err};
  opt.IdleMW = idleMW;
  return {std::make_unique<NativeCollector>(gpu::New(opt)), base::Error()};
}

}  // namespace voltrim::collect
