/*
 * Picks the collector named by a setting's value, compared after lowercasing and trimming, and
 * returns it with any construction error, or an error quoting the value as given.
 */
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "collect/collector.h"
#include "collect/native.h"
#include "collect/probe_collector.h"

namespace voltrim::collect {

std::pair<std::unique_ptr<Collector>, base::Error> Select(const std::string& value) {
  const std::string v(base::TrimSpace(base::ToLower(value)));
  if (v.empty() || v == "native") {
    auto [native, err] = NewNative();
    return {std::move(native), err};
  }
  // For example, " Probe " lowers and trims to "probe".
  if (v == "probe") return {NewProbe(), base::Error()};
  return {nullptr, base::Error::New(std::string(kCollectorVar) + "=" + base::Quote(value) +
                                    " is not valid (use \"native\" or \"probe\")")};
}

}  // namespace voltrim::collect
