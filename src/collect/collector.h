// The interface every data source of the dashboard implements.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "snapshot/snapshot.h"

namespace voltrim::collect {

class Collector {
 public:
  virtual ~Collector() = default;
  virtual std::pair<snapshot::Snapshot, base::Error> Collect(const base::Context& ctx) = 0;
  virtual std::string Kind() const = 0;  // "native" or "probe"
};

// The variable that names the dashboard's collector.
inline constexpr const char* kCollectorVar = "VOLTRIM_COLLECTOR";

// Picks the dashboard's collector from the value of VOLTRIM_COLLECTOR.
std::pair<std::unique_ptr<Collector>, base::Error> Select(const std::string& value);

}  // namespace voltrim::collect
