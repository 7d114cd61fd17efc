// The labels an exporter adds to the per-process series when asked: which, escaped how, and
// capped at so many values a label.
#include "serve/process_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/writer.h"
#include "emit/emit.h"
#include "serve/shared_collection.h"

namespace voltrim::serve {
namespace {

using snapshot::Process;
using snapshot::Snapshot;

Process proc(int64_t pid, uint64_t vram, std::string user, std::string pod = "") {
  Process p;
  p.PID = pid;
  p.VRAMBytes = vram;
  p.Name = "worker";
  p.User = std::move(user);
  p.PodUID = std::move(pod);
  p.Unit = "ollama.service";
  return p;
}

TEST(ProcessLabels, TheLabelsAskedForInTheirOrder) {
  Snapshot s;
  s.Processes = {proc(1, 10, "alice", "1b2c-3d"), proc(2, 10, "say \"hi\"\n\\"), proc(3, 0, "")};
  EXPECT_EQ(ProcessLabelSets(s, {"user", "pod"}),
            (std::vector<std::string>{R"(,user="alice",pod="1b2c-3d")",
                                      R"(,user="say \"hi\"\n\\",pod="")", R"(,user="",pod="")"}));
  EXPECT_EQ(ProcessLabelSets(s, {"unit"})[0], R"(,unit="ollama.service")");
  EXPECT_EQ(ProcessLabelSets(s, {}), std::vector<std::string>(3));
}

// The values whose processes hold the most VRAM keep their names; the rest become "other".
TEST(ProcessLabels, DistinctValuesAreCapped) {
  Snapshot s;
  const size_t users = kMaxLabelValues + 8;
  for (size_t i = 0; i < users; i++) {
    // Two processes each; user u00 holds the least VRAM, the last the most.
    for (int64_t k = 0; k < 2; k++) {
      char name[8];
      std::snprintf(name, sizeof name, "u%02zu", i);
      s.Processes.push_back(proc(static_cast<int64_t>(10 * i) + k, 100 + i, name));
    }
  }
  s.Processes.push_back(proc(9999, 0, ""));  // unknown stays empty, and takes no place
  const auto sets = ProcessLabelSets(s, {"user"});
  size_t other = 0, named = 0;
  for (size_t i = 0; i + 1 < sets.size(); i++) {
    const size_t user = i / 2;
    if (sets[i] == R"(,user="other")") {
      other++;
      EXPECT_LT(user, users - kMaxLabelValues) << sets[i];
    } else {
      named++;
      EXPECT_GE(user, users - kMaxLabelValues) << sets[i];
    }
  }
  EXPECT_EQ(named, 2 * kMaxLabelValues);
  EXPECT_EQ(other, 2 * (users - kMaxLabelValues));
  EXPECT_EQ(sets.back(), R"(,user="")");
}

SharedCollection exporter(std::vector<std::string> labels) {
  return SharedCollection(
      [](const base::Context&) {
        Snapshot s;
        s.GPUs.resize(1);
        s.Processes = {proc(42, 4096, "alice")};
        return std::pair{s, base::Error()};
      },
      "9.9.9", {.wallNowMS = [] { return int64_t{7}; }}, std::move(labels));
}

TEST(ProcessLabels, OnlyWhenAsked) {
  const base::Context ctx;
  SharedCollection plain = exporter({});
  const std::string body = plain.Get(ctx)->Body();
  EXPECT_NE(body.find("\nb70_process_vram_bytes{pid=\"42\",gpu=\"0\",name=\"worker\"} 4096\n"),
            std::string::npos);
  EXPECT_EQ(body.find("user="), std::string::npos);

  SharedCollection labelled = exporter({"user", "unit"});
  const std::string withLabels = labelled.Get(ctx)->Body();
  EXPECT_NE(withLabels.find("\nb70_process_vram_bytes{pid=\"42\",gpu=\"0\",name=\"worker\","
                            "user=\"alice\",unit=\"ollama.service\"} 4096\n"),
            std::string::npos);
  EXPECT_NE(withLabels.find("\nb70_process_engine_utilization_percent{pid=\"42\",gpu=\"0\","
                            "name=\"worker\",user=\"alice\",unit=\"ollama.service\","
                            "engine=\"3d\"} 0\n"),
            std::string::npos);
  // The card series and the rest of the exposition are as without them.
  EXPECT_NE(withLabels.find("\nb70_gpu_power_milliwatts{gpu=\"0\",pci=\"\",name=\"\"} 0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace voltrim::serve
