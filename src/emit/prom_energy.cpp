// The exporter's energy series: each card's energy since the collector started and where it
// went, as counters in joules (exact to the microjoule, so the parts add up to the total), the
// idle power in use, and each process's share when the per-process labels are asked for.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emit/emit.h"
#include "emit/format.h"
#include "emit/line_writer.h"

namespace voltrim::emit {

namespace {

using snapshot::EnergySplit;

// A card's counter in microjoules.
struct EnergyFamily {
  std::string_view name;
  std::string_view help;
  // Selects which of EnergySplit's microjoule counters the family reports; each card's value is
  // read as Energy.*uj.
  uint64_t EnergySplit::*uj;
};

// The families are written in this order, each header once and then one sample per card whose
// split is known.
constexpr EnergyFamily kEnergyFamilies[] = {
    {"b70_gpu_energy_joules_total",
     "Card energy since the exporter started, from its counter (intervals across a counter "
     "reset left out).",
     &EnergySplit::TotalUJ},
    {"b70_gpu_energy_idle_joules_total", "The idle power's share of the card's energy.",
     &EnergySplit::IdleUJ},
    {"b70_gpu_energy_processes_joules_total",
     "The card's energy given to processes by their busy time (an estimate).",
     &EnergySplit::ProcessesUJ},
    {"b70_gpu_energy_unattributed_joules_total",
     "The card's active energy no process could be given.", &EnergySplit::UnattributedUJ},
};

void family(LineWriter& line, std::string_view name, std::string_view help, std::string_view type) {
  line.s("# HELP ").s(name).s(" ").s(help).end();
  line.s("# TYPE ").s(name).s(" ").s(type).end();
}

void joules(LineWriter& line, std::string_view name, const std::string& labels, uint64_t uj,
            std::string& value) {
  // value is a scratch buffer reused for every sample, so it must be emptied before each number.
  value.clear();
  // The microjoule count is written scaled by six decimal places, as joules, so no precision is
  // lost to floating point.
  appendScaled(value, uj, 6);
  line.s(name).s("{").s(labels).s("} ").s(value).end();
}

}  // namespace

void PromEnergy(base::Writer& w, const snapshot::Snapshot& snap,
                const std::vector<std::string>* processLabels) {
  // Entry i holds card i's labels, or stays empty when its split is not Known; the loops below
  // skip a card by that emptiness.
  std::vector<std::string> cards(snap.GPUs.size());
  bool any = false;
  for (size_t i = 0; i < snap.GPUs.size(); i++) {
    if (!snap.GPUs[i].Energy.Known) continue;
    cards[i] = promCardLabels(snap.GPUs[i]);
    any = true;
  }
  // With no known split, nothing is written at all, not even the headers or the per-process
  // family.
  if (!any) return;
  LineWriter line(w);
  std::string value;
  // Families are the outer loop so that each family's samples follow its own header together.
  for (const EnergyFamily& f : kEnergyFamilies) {
    family(line, f.name, f.help, "counter");
    for (size_t i = 0; i < snap.GPUs.size(); i++) {
      if (!cards[i].empty()) joules(line, f.name, cards[i], snap.GPUs[i].Energy.*f.uj, value);
    }
  }
  family(line, "b70_gpu_energy_resets_total",
         "Intervals left out because the card's energy counter went back or jumped.", "counter");
  for (size_t i = 0; i < snap.GPUs.size(); i++) {
    if (cards[i].empty()) continue;
    line.s("b70_gpu_energy_resets_total{").s(cards[i]).s("} ").d(snap.GPUs[i].Energy.Resets).end();
  }
  family(line, "b70_gpu_idle_power_milliwatts",
         "The card's idle power as the split uses it: learned, or set by VOLTRIM_IDLE_WATTS.",
         "gauge");
  for (size_t i = 0; i < snap.GPUs.size(); i++) {
    const EnergySplit& e = snap.GPUs[i].Energy;
    // A negative IdleMW means no idle power is in use yet; the sample is left out while the header
    // stays.
    if (cards[i].empty() || e.IdleMW < 0) continue;
    line.s("b70_gpu_idle_power_milliwatts{").s(cards[i]).s("} ").d(e.IdleMW).end();
  }
  if (processLabels == nullptr) return;
  family(line, "b70_process_energy_joules_total",
         "A process's share of its card's energy since the exporter first saw it (an estimate).",
         "counter");
  for (size_t i = 0; i < snap.Processes.size(); i++) {
    const snapshot::Process& p = snap.Processes[i];
    // A negative EnergyUJ marks a process whose card has no known split.
    if (p.EnergyUJ < 0) continue;
    std::string labels = promProcessLabels(p);
    // Extra labels pair with snap.Processes by index; a process past the end of the vector gets
    // only its own labels.
    if (i < processLabels->size()) labels += (*processLabels)[i];
    // EnergyUJ is non-negative after the check above, so the cast keeps its value.
    joules(line, "b70_process_energy_joules_total", labels, static_cast<uint64_t>(p.EnergyUJ),
           value);
  }
}

}  // namespace voltrim::emit
