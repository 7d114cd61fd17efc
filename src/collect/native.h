// The native collector behind the Collector interface.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "collect/collector.h"
#include "gpu/collector.h"

namespace voltrim::collect {

class NativeCollector : public Collector {
 public:
  explicit NativeCollector(std::unique_ptr<gpu::Collector> collector)
      : native(std::move(collector)) {}
  std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) override {
    return native->Collect(ctx);
  }
  std::string Kind() const override { return "native"; }

 private:
  std::unique_ptr<gpu::Collector> native;
};

// A native collector over "/sys" and "/proc"; nothing is read until the first Collect.
std::unique_ptr<NativeCollector> NewNative();

}  // namespace voltrim::collect
