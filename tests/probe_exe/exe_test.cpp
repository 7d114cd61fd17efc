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
#include "fixtures/processes.h"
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

  // Cut by a crash: more zeros than any record holds after the records. They replay all the
  // same, and the tail is told of once.
  std::ofstream(path, std::ios::app) << std::string(17'000'000, '\0');
  Result cut =
      runProbe({"--plain", "--format", "v2", "-i", "10"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.err, "voltrim-probe: capture \"" + path +
                         "\": the last 17000000 bytes hold no complete record and are left out\n");
  EXPECT_EQ(snapshot::Parse(cut.out).GPUs.at(0).Name, "captured B70");

  std::ofstream(path, std::ios::trunc) << "";
  Result empty = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "voltrim-probe: capture \"" + path + "\" holds no complete record\n");
  fs::remove(path);
  Result missing = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "voltrim-probe: reading capture \"" + path + "\": No such file or directory\n");
  EXPECT_EQ(missing.out, "");

  // A FIFO would block a reader until some writer came; it is refused at once instead.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Result fifo = runProbe({"--plain"}, {"VOLTRIM_PROBE_SOURCE=replay:" + path});
  fs::remove(path);
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "voltrim-probe: reading capture \"" + path + "\": not a regular file\n");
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
       "--plain for machine-readable output; see voltrim-probe --help\n"},
      {{"--plain", "--duration", "soon"},
       {},
       2,
       "voltrim-probe: invalid --duration value \"soon\" (must be a whole number of seconds > "
       "0); see voltrim-probe --help\n"},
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
  EXPECT_EQ(records(r.out), 5u);  // a 200 ms pause before each record, for one second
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
  collect::ProbeEffects fx;
  const std::string path = probePath();
  fx.Resolver.Getenv = [path](const std::string& k) {
    return k == "VOLTRIM_PROBE_CMD" ? path : std::string();
  };
  auto [snap, err] = collect::NewProbe(fx)->Collect(base::Context::Background());
  ::unsetenv("VOLTRIM_PROBE_SOURCE");
  ::unsetenv("VOLTRIM_PROBE_SIM_CARDS");
  EXPECT_FALSE(err);
  EXPECT_TRUE(snap.Errs.empty()) << snap.Errs.at(0);
  EXPECT_EQ(snap.Source, "voltrim-probe");
  EXPECT_EQ(snap.GPUs.size(), 3u);
  EXPECT_EQ(snap.IntervalMS, 1000);
  EXPECT_FALSE(snap.Processes.empty());
}

// The parent and the state letter of pid, from /proc; ppid 0 when it is gone.
struct ProcState {
  pid_t ppid = 0;
  char state = 0;
};

ProcState procState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');  // the command name may hold spaces and parentheses
  ProcState s;
  if (close == std::string::npos) return s;
  std::istringstream(line.substr(close + 2)) >> s.state >> s.ppid;
  return s;
}

// The processes whose parent is pid, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (procState(std::stoi(name)).ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

// Whether pid reaches the state (T: stopped) within 10 s.
bool reachesState(pid_t pid, char state) {
  for (int i = 0; i < 500; i++) {
    if (procState(pid).state == state) return true;
    ::usleep(20'000);
  }
  return false;
}

// voltrim handing its stream to the probe, which streams until voltrim streams no more.
struct HandOver {
  pid_t voltrim = -1;
  pid_t probe = -1;  // also its process group
  int out = -1;

  HandOver() {
    voltrim = SpawnPiped(e2e::VoltrimPath(),
                         {"voltrim", "--plain", "--format", "v2", "--stream", "-i", "20"},
                         CleanEnv({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + probePath(),
                                   "VOLTRIM_PROBE_SOURCE=sim"}),
                         false, &out);
    if (voltrim < 0) return;
    const std::string got = ReadUntil(out, "end_sample\n", 20000);
    EXPECT_NE(got.find("end_sample\n"), std::string::npos) << got;
    const std::vector<pid_t> children = childrenOf(voltrim);
    EXPECT_EQ(children.size(), 1u);
    if (children.size() == 1) probe = children[0];
  }
  ~HandOver() {
    if (out >= 0) ::close(out);
  }
};

// However voltrim ends, the probe's group ends with it: a stop request is passed on and
// voltrim reports how the probe ended (255: by a signal); a signal that is not passed on ends
// voltrim, and the probe dies with it.
TEST(ProbeHandOver, TheProbesGroupEndsWithVoltrim) {
  struct {
    int sig;
    bool forwarded;
  } cases[] = {{SIGTERM, true}, {SIGHUP, true},   {SIGINT, true},
               {SIGQUIT, true}, {SIGUSR1, false}, {SIGKILL, false}};
  for (const auto& c : cases) {
    HandOver h;
    ASSERT_GT(h.voltrim, 0);
    ASSERT_GT(h.probe, 0);
    EXPECT_EQ(::getpgid(h.probe), h.probe) << "the probe leads no group of its own";
    ASSERT_EQ(::kill(h.voltrim, c.sig), 0);
    int status = 0;
    ASSERT_TRUE(WaitEnded(h.voltrim, 10000, &status)) << "voltrim did not end";
    if (c.forwarded) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << c.sig << " " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig << " " << status;
    }
    EXPECT_TRUE(fixtures::GroupGone(h.probe)) << "voltrim-probe outlived voltrim: " << c.sig;
  }
}

// The probe leads its own group, apart from the terminal's: a stop from the keyboard stops it
// through voltrim, and a continue continues it.
TEST(ProbeHandOver, JobControlReachesTheProbe) {
  HandOver h;
  ASSERT_GT(h.probe, 0);
  ASSERT_EQ(::kill(h.voltrim, SIGTSTP), 0);
  EXPECT_TRUE(reachesState(h.probe, 'T'));
  EXPECT_TRUE(reachesState(h.voltrim, 'T'));
  ReadUntil(h.out, "not in any record", 300);  // what was written before the stop
  ASSERT_EQ(::kill(h.voltrim, SIGCONT), 0);
  const std::string more = ReadUntil(h.out, "end_sample\n", 20000);
  EXPECT_NE(more.find("end_sample\n"), std::string::npos) << "the stream did not go on";
  ::kill(h.voltrim, SIGTERM);
  int status = 0;
  EXPECT_TRUE(WaitEnded(h.voltrim, 10000, &status));
  EXPECT_TRUE(fixtures::GroupGone(h.probe));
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
  EXPECT_EQ(r.err, "voltrim: running \"fakeprobe\": No such file or directory\n");
  EXPECT_FALSE(fs::exists(marker));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace voltrim::probe_program
