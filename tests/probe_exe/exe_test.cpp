// The built voltrim-probe executable, run as voltrim and its probe collector run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/writer.h"
#include "collect/probe_collector.h"
#include "e2e/run_command.h"
#include "emit/emit.h"
#include "sim/sim.h"
#include "snapshot/parse.h"

namespace voltrim::probe_program {
namespace {

namespace fs = std::filesystem;
using e2e::CleanEnv;
using e2e::ReadUntil;
using e2e::Result;
using e2e::SpawnPiped;
using e2e::WaitEnded;

std::string probePath() { return std::string(VOLTRIM_BUILD_DIR) + "/voltrim-probe"; }

Result runProbe(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"voltrim-probe"};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::RunCommand(probePath(), argv, CleanEnv(env));
}

// Exactly one complete record.
snapshot::Snapshot onlyRecord(const Result& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("zentrel plain v2 sample=1 ts_unix_ms=", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("end_sample"), r.out.size() - 11) << r.out;
  return snapshot::Parse(r.out);
}

TEST(ProbeExe, VersionAndHelp) {
  Result v = runProbe({"--plain", "--version", "--once"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "voltrim-probe 1.1.2\n");
  Result h = runProbe({"-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("voltrim-probe - ", 0), 0u);
  EXPECT_NE(h.out.find("VOLTRIM_PROBE_SOURCE"), std::string::npos);
}

TEST(ProbeExe, NativeSourceWritesOneRecord) {
  for (const char* source : {"", "native"}) {
    snapshot::Snapshot s = onlyRecord(runProbe({"--plain", "--format", "v2", "-i", "10"},
                                               {std::string("VOLTRIM_PROBE_SOURCE=") + source}));
    EXPECT_EQ(s.DeclaredN, static_cast<int64_t>(s.GPUs.size()));
  }
}

TEST(ProbeExe, SimSourceStaysPlausible) {
  for (int run = 0; run < 3; run++) {
    snapshot::Snapshot s = onlyRecord(
        runProbe({"--plain", "--format", "v2", "-i", "10"}, {"VOLTRIM_PROBE_SOURCE=sim"}));
    ASSERT_EQ(s.GPUs.size(), 2u);
    EXPECT_FALSE(s.Processes.empty());
    for (const auto& g : s.GPUs) {
      EXPECT_GE(g.UtilPct, 0);
      EXPECT_LE(g.UtilPct, 100);
      EXPECT_GT(g.PowerMW, 0);
      EXPECT_LE(g.PowerMW, g.CapMW * 11 / 10);
      EXPECT_GT(g.TempMaxMC, 20000);
      EXPECT_LT(g.TempMaxMC, 105000);
    }
    EXPECT_TRUE(s.GPUs[1].TempCoreStale);
  }
  snapshot::Snapshot four =
      onlyRecord(runProbe({"--plain", "--format", "v2", "-i", "10"},
                          {"VOLTRIM_PROBE_SOURCE=sim", "VOLTRIM_PROBE_SIM_CARDS=4"}));
  EXPECT_EQ(four.GPUs.size(), 4u);
  // The other formats come from the same snapshot.
  Result prom = runProbe({"--plain", "--format", "prom", "-i", "10"}, {"VOLTRIM_PROBE_SOURCE=sim"});
  EXPECT_EQ(prom.status, 0) << prom.err;
  EXPECT_NE(prom.out.find("b70_"), std::string::npos);
}

TEST(ProbeExe, ReplaysACapture) {
  const std::string path =
      (fs::temp_directory_path() / ("voltrim-probe-exe-capture-" + std::to_string(::getpid())))
          .string();
  {
    base::StringWriter w;
    for (int i = 0; i < 2; i++) {
      snapshot::Snapshot s = sim::simAt(1'750'000'000'000, 1);
      s.IntervalMS = 60'000;
      s.GPUs[0].Name = "captured B70";
      s.GPUs[0].PowerMW = 123000 + i;
      emit::Record(w, "v2", i + 1, 1'750'000'000'000, s);
    }
    std::ofstream(path) << w.Text();
  }
  snapshot::Snapshot s = onlyRecord(
      runProbe({"--plain", "--format", "v2", "-i", "10"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path}));
  ASSERT_EQ(s.GPUs.size(), 1u);
  EXPECT_EQ(s.GPUs[0].Name, "captured B70");
  EXPECT_TRUE(s.GPUs[0].PowerMW == 123000 || s.GPUs[0].PowerMW == 123001) << s.GPUs[0].PowerMW;
  EXPECT_EQ(s.IntervalMS, 10);  // the run's own interval, not the capture's

  std::ofstream(path, std::ios::trunc) << "";
  Result empty = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "voltrim-probe: capture " + path + " holds no complete record\n");
  fs::remove(path);
  Result missing = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "voltrim-probe: reading capture " + path + ": No such file or directory\n");
  EXPECT_EQ(missing.out, "");

  // A FIFO would block a reader until some writer came; it is refused at once instead.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Result fifo = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  fs::remove(path);
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "voltrim-probe: reading capture " + path + ": not a regular file\n");
}

TEST(ProbeExe, FailuresAreOneLineWithTheirStatus) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char* err;
  } cases[] = {
      {{"--plain"},
       {"VOLTRIM_PROBE_SOURCE=gpu"},
       1,
       "voltrim-probe: VOLTRIM_PROBE_SOURCE=\"gpu\" is not valid (use \"native\", \"sim\" or "
       "\"replay:PATH\")\n"},
      {{"--plain"},
       {"VOLTRIM_PROBE_SOURCE=sim", "VOLTRIM_PROBE_SIM_CARDS=40"},
       1,
       "voltrim-probe: VOLTRIM_PROBE_SIM_CARDS=\"40\" is not valid (use a whole number from 1 "
       "to 16)\n"},
      {{"--plain", "--once"},
       {},
       2,
       "voltrim-probe: --once (one ANSI frame of the dashboard) takes no other arguments; use "
       "--plain for machine-readable output\n"},
      {{"--plain", "--duration", "soon"},
       {},
       2,
       "voltrim-probe: invalid --duration value \"soon\" (must be a whole number of seconds > "
       "0)\n"},
      {{"--stream"}, {}, 2, "voltrim-probe: machine-readable output requires --plain\n"},
      // Flags are checked before the source is opened.
      {{"--plain", "--format", "v3"},
       {"VOLTRIM_PROBE_SOURCE=gpu"},
       2,
       "voltrim-probe: invalid --format value \"v3\" (use v1, v2, prom, or json)\n"},
  };
  for (const auto& c : cases) {
    Result r = runProbe(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ProbeExe, DurationStreamsThenStops) {
  auto records = [](const std::string& out) {
    size_t n = 0;
    for (size_t p = 0; (p = out.find("\nend_sample\n", p)) != std::string::npos; p++) n++;
    return n;
  };
  Result r = runProbe({"--plain", "--format", "v2", "-i", "200", "--duration", "1"},
                      {"VOLTRIM_PROBE_SOURCE=sim"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(records(r.out), 1u);
  EXPECT_LE(records(r.out), 5u);  // a 200 ms pause before each record, for one second
  EXPECT_NE(r.out.find("sample=1 "), std::string::npos);

  // The longest accepted duration lies past the end of the clock: it is no limit, so the
  // count ends the stream rather than a deadline that wrapped into the past.
  Result far = runProbe(
      {"--plain", "--format", "v2", "-i", "10", "--count", "2", "--duration", "9223372036"},
      {"VOLTRIM_PROBE_SOURCE=sim"});
  EXPECT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(records(far.out), 2u);
}

TEST(ProbeExe, StreamEndsWhenItsReaderGoesAway) {
  // Started by a parent that ignores SIGPIPE, a disposition that survives exec.
  int fd = -1;
  const pid_t pid = SpawnPiped(probePath(), {"voltrim-probe", "--plain", "--stream", "-i", "10"},
                               CleanEnv({"VOLTRIM_PROBE_SOURCE=sim"}), true, &fd);
  ASSERT_GT(pid, 0);
  std::string got = ReadUntil(fd, "end_sample\n", 20000);
  EXPECT_NE(got.find("end_sample\n"), std::string::npos) << got;
  ::close(fd);

  int status = 0;
  ASSERT_TRUE(WaitEnded(pid, 10000, &status))
      << "voltrim-probe kept streaming after its reader left";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

// The probe collector running the real executable, as the dashboard would with
// VOLTRIM_COLLECTOR=probe.
TEST(ProbeExe, ProbeCollectorReadsTheSimulatedFleet) {
  ::setenv("VOLTRIM_PROBE_SOURCE", "sim", 1);
  ::setenv("VOLTRIM_PROBE_SIM_CARDS", "3", 1);
  auto c = collect::NewProbe();
  const std::string path = probePath();
  c->Resolver.Getenv = [path](const std::string& k) {
    return k == "VOLTRIM_PROBE_CMD" ? path : std::string();
  };
  auto [snap, err] = c->Collect(base::Context::Background());
  ::unsetenv("VOLTRIM_PROBE_SOURCE");
  ::unsetenv("VOLTRIM_PROBE_SIM_CARDS");
  EXPECT_FALSE(err);
  EXPECT_TRUE(snap.Errs.empty()) << snap.Errs.at(0);
  EXPECT_EQ(snap.Source, "voltrim-probe");
  EXPECT_EQ(snap.GPUs.size(), 3u);
  EXPECT_EQ(snap.IntervalMS, 1000);
  EXPECT_FALSE(snap.Processes.empty());
}

// The processes whose parent is pid, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

// voltrim handing its stream to the probe: a supervisor stopping voltrim stops the probe too,
// and voltrim reports how it ended.
TEST(ProbeHandOver, StopSignalsEndTheProbeWithVoltrim) {
  for (int sig : {SIGTERM, SIGHUP}) {
    int fd = -1;
    const pid_t pid = SpawnPiped(e2e::VoltrimPath(),
                                 {"voltrim", "--plain", "--format", "v2", "--stream", "-i", "20"},
                                 CleanEnv({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + probePath(),
                                           "VOLTRIM_PROBE_SOURCE=sim"}),
                                 false, &fd);
    ASSERT_GT(pid, 0);
    const std::string got = ReadUntil(fd, "end_sample\n", 20000);
    ASSERT_NE(got.find("end_sample\n"), std::string::npos) << got;
    const std::vector<pid_t> children = childrenOf(pid);
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_TRUE(WaitEnded(pid, 10000, &status)) << "voltrim did not end";
    ::close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_NE(::kill(children[0], 0), 0) << "voltrim-probe outlived voltrim";
  }
}

// A probe named by a bare name that is not on PATH is not run from a relative PATH entry or
// the current directory.
TEST(ProbeHandOver, RelativePathEntriesAreNeverRun) {
  const std::string dir =
      (fs::temp_directory_path() / ("voltrim-handover-" + std::to_string(::getpid()))).string();
  fs::create_directories(dir + "/rel");
  const std::string marker = dir + "/ran";
  for (const std::string& p : {dir + "/fakeprobe", dir + "/rel/fakeprobe"}) {
    std::ofstream(p) << "#!/bin/sh\ntouch '" << marker << "'\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  Result r = e2e::RunCommand(
      "/bin/sh", {"sh", "-c", "cd \"$1\" && exec \"$2\" --plain", "sh", dir, e2e::VoltrimPath()},
      CleanEnv({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=fakeprobe", "PATH=rel::.:/usr/bin:/bin"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "voltrim: running fakeprobe: No such file or directory\n");
  EXPECT_FALSE(fs::exists(marker));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace voltrim::probe_program
