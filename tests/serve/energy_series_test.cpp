// The exporter's energy counters: after the exposition, only where the source keeps an energy
// account, the per-process one only with the per-process labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/writer.h"
#include "emit/emit.h"
#include "serve/shared_collection.h"

namespace voltrim::serve {
namespace {

using snapshot::Snapshot;

// Card 0 split (idle learned, a reset), card 1 without an energy counter; a process with its
// share.
Snapshot accounted() {
  Snapshot s;
  s.GPUs.resize(2);
  s.GPUs[0].Name = "Intel Arc Pro B70";
  s.GPUs[0].PCI = "0000:03:00.0";
  s.GPUs[0].Energy = {true, 1'500'000'001, 500'000'000, 1'000'000'000, 1, 28'500, 1};
  s.GPUs[1].Index = 1;
  s.Processes.resize(1);
  s.Processes[0].PID = 42;
  s.Processes[0].Name = "worker";
  s.Processes[0].User = "alice";
  s.Processes[0].EnergyUJ = 750'000'000;
  return s;
}

std::string scrape(Snapshot s, std::vector<std::string> labels) {
  SharedCollection sc(
      [s](const base::Context&) {
        return std::pair{s, base::Error()};
      },
      "1", {.wallNowMS = [] { return int64_t{7}; }}, std::move(labels));
  return sc.Get(base::Context())->Body();
}

bool has(const std::string& body, const std::string& line) {
  return body.find("\n" + line + "\n") != std::string::npos;
}

TEST(EnergySeries, CountersOfTheCardsThatKeepAnAccount) {
  const std::string body = scrape(accounted(), {});
  const std::string card = R"({gpu="0",pci="0000:03:00.0",name="Intel Arc Pro B70"})";
  EXPECT_TRUE(has(body, "# TYPE b70_gpu_energy_joules_total counter"));
  EXPECT_TRUE(has(body, "b70_gpu_energy_joules_total" + card + " 1500.000001"));
  EXPECT_TRUE(has(body, "b70_gpu_energy_idle_joules_total" + card + " 500"));
  EXPECT_TRUE(has(body, "b70_gpu_energy_processes_joules_total" + card + " 1000"));
  EXPECT_TRUE(has(body, "b70_gpu_energy_unattributed_joules_total" + card + " 0.000001"));
  EXPECT_TRUE(has(body, "b70_gpu_energy_resets_total" + card + " 1"));
  EXPECT_TRUE(has(body, "b70_gpu_idle_power_milliwatts" + card + " 28500"));
  EXPECT_EQ(body.find("energy_joules_total{gpu=\"1\""), std::string::npos) << "no counter";
  EXPECT_EQ(body.find("b70_process_energy"), std::string::npos) << "not asked for";
  // The exposition before them is the one --format prom writes.
  base::StringWriter prom;
  emit::Record(prom, "prom", 1, 7, accounted());
  EXPECT_TRUE(body.starts_with(prom.Text() + "# HELP b70_gpu_energy_joules_total "));
}

TEST(EnergySeries, PerProcessWithTheProcessLabels) {
  const std::string body = scrape(accounted(), {"user"});
  EXPECT_TRUE(has(body, "# TYPE b70_process_energy_joules_total counter"));
  EXPECT_TRUE(has(
      body, R"(b70_process_energy_joules_total{pid="42",gpu="0",name="worker",user="alice"} 750)"));
}

TEST(EnergySeries, NoneWithoutAnAccount) {
  Snapshot s = accounted();
  s.GPUs[0].Energy = {};
  s.Processes[0].EnergyUJ = -1;
  const std::string body = scrape(s, {"user"});
  EXPECT_EQ(body.find("joules"), std::string::npos);
  EXPECT_EQ(body.find("idle_power"), std::string::npos);
}

}  // namespace
}  // namespace voltrim::serve
