#include "serve/process_labels.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "emit/format.h"

namespace voltrim::serve {
namespace {

using snapshot::Process;

// The record field a label shows.
const std::string& valueOf(const Process& p, std::string_view label) {
  if (label == "user") return p.User;
  if (label == "unit") return p.Unit;
  if (label == "container") return p.Container;
  return p.PodUID;  // "pod"
}

// The values of one label that keep their own name: the kMaxLabelValues whose processes hold
// the most VRAM.
std::vector<std::string_view> keptValues(const std::vector<Process>& procs,
                                         std::string_view label) {
  std::map<std::string_view, uint64_t> vram;
  for (const Process& p : procs) {
    const std::string& v = valueOf(p, label);
    if (v.empty()) continue;
    uint64_t& sum = vram[v];
    sum = sum + p.VRAMBytes < sum ? UINT64_MAX : sum + p.VRAMBytes;
  }
  std::vector<std::pair<std::string_view, uint64_t>> ranked(vram.begin(), vram.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kMaxLabelValues) ranked.resize(kMaxLabelValues);
  std::vector<std::string_view> kept;
  kept.reserve(ranked.size());
  for (const auto& r : ranked) kept.push_back(r.first);
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

std::vector<std::string> ProcessLabelSets(const snapshot::Snapshot& snap,
                                          const std::vector<std::string>& labels) {
  std::vector<std::string> out(snap.Processes.size());
  for (const std::string& label : labels) {
    const std::vector<std::string_view> kept = keptValues(snap.Processes, label);
    for (size_t i = 0; i < snap.Processes.size(); i++) {
      const std::string& v = valueOf(snap.Processes[i], label);
      const bool own = v.empty() || std::binary_search(kept.begin(), kept.end(), v);
      out[i].append(",").append(label).append("=\"");
      emit::appendPromEsc(out[i], own ? std::string_view(v) : kOtherValue);
      out[i] += '"';
    }
  }
  return out;
}

}  // namespace voltrim::serve
