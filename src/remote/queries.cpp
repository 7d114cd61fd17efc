#include "remote/queries.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "remote/assemble.h"
#include "remote/timing.h"

namespace voltrim::remote {

namespace {

// expr with the label set to value on every series, so several expressions can share one
// answer: their series differ in that label, and "or" keeps them all.
std::string tagged(std::string_view expr, std::string_view label, std::string_view value) {
  std::string out = "label_replace(";
  out.append(expr).append(", \"").append(label).append("\", \"").append(value);
  out.append("\", \"\", \"\")");
  return out;
}

std::string joinOr(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " or ";
    out += p;
  }
  return out;
}

std::string seconds(int64_t s) { return std::to_string(s) + "s"; }

}  // namespace

std::string CardQuery(const Selector& sel) {
  const std::string by =
      "max by (__name__, instance, gpu, sensor, domain, channel, engine, reason) ";
  // A sample of 0 says what no sample says: the field stays 0. Only a fan's 0 rpm is a
  // reading, and a parked flag of 0 says the render GT is awake. The cap comes with the
  // identity; the hot channel and the VRAM percentage are worked out from the channels and the
  // bytes, as precisely as the host had them.
  const std::string kept = "b70_gpu_(fan_rpm|temperature_stale)";
  const std::string rest =
      sel.Of("", "__name__=~\"b70_gpu_.+\",__name__!~\"" + kept +
                     "|b70_gpu_(power_cap_milliwatts|gddr_hot_channel|vram_used_percent)\"");
  return by + "(" + rest + " != 0) or " + by + "(" + sel.Of("", "__name__=~\"" + kept + "\"") + ")";
}

std::string IdentityQuery(const Selector& sel) {
  return "max by (instance, gpu, pci, name) (" + sel.Of("b70_gpu_power_cap_milliwatts") + ")";
}

std::string ProcessQuery(const Selector& sel) {
  // Every process has its VRAM sample; of its engines only those with a load are asked for.
  const std::string by = "max by (__name__, instance, pid, gpu, name, engine) ";
  return by + "(" + sel.Of("b70_process_vram_bytes") + ") or " + by + "(" +
         sel.Of("b70_process_engine_utilization_percent") + " != 0) or " + by + "(" +
         sel.Of("b70_processes_denied") + ")";
}

std::string HostQuery(const Selector& sel, std::chrono::milliseconds window) {
  // b70_processes_denied: one series in every exposition, cards or none.
  const std::string d = sel.Of("b70_processes_denied");
  // The textfile voltrim's service writes, as the alerting rules know it.
  const std::string file = sel.Of("node_textfile_mtime_seconds", R"(file=~"(.*/)?voltrim\\.prom")");
  const int64_t w = std::max<int64_t>(1, (window.count() + 999) / 1000);
  // A step fine enough that the last sample of a host that went away is found to within a
  // hundred and twentieth of the window.
  const int64_t step = std::max<int64_t>(1, w / 120);
  const std::string five = "[" + seconds(kFactsWindowMS / 1000) + "]";
  auto fact = [](std::string_view value, const std::string& expr) {
    return tagged("max by (instance) (" + expr + ")", kFactLabel, value);
  };
  return joinOr({
      fact("newest", "timestamp(" + d + ")"),
      fact("samples", "count_over_time(" + d + five + ")"),
      fact("first", "min_over_time(timestamp(" + d + ")[" + seconds(kFactsWindowMS / 1000) + ":" +
                        seconds(kFirstStepMS / 1000) + "])"),
      fact("seen", "max_over_time(timestamp(" + d + ")[" + seconds(w) + ":" + seconds(step) + "])"),
      fact("mtime", file),
      fact("mtime_first", "min_over_time(" + file + five + ")"),
      fact("changes", "changes(" + file + five + ")"),
  });
}

std::string HistoryQuery(const Selector& sel) {
  auto field = [](std::string_view value, const std::string& expr) {
    return tagged("max by (instance, gpu) (" + expr + ")", kFieldLabel, value);
  };
  const std::string vram = "100 * " + sel.Of("b70_gpu_vram_used_bytes") + " / (" +
                           sel.Of("b70_gpu_vram_total_bytes") + " > 0)";
  return joinOr({
      field("util", sel.Of("b70_gpu_utilization_percent")),
      field("power", sel.Of("b70_gpu_power_milliwatts")),
      field("temp", sel.Of("b70_gpu_temperature_millicelsius", "sensor=\"max\"")),
      field("vram", vram),
  });
}

}  // namespace voltrim::remote
