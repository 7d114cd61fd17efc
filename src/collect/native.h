// The native collector behind the Collector interface.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/env.h"
#include "base/error.h"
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

// A native collector over "/sys" and "/proc", with the settings of the environment
// (VOLTRIM_NO_WAKE, VOLTRIM_FULL_SCAN, VOLTRIM_IDLE_WATTS); nothing is read until the first
// Collect. An error for a setting it cannot use.
std::pair<std::unique_ptr<NativeCollector>, base::Error> NewNative(
    const base::GetenvFunc& getenv = base::Getenv);

}  // namespace voltrim::collect
