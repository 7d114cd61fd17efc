#include "collect/probe_collector.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/processes.h"
#include "fixtures/temp_dir.h"
#include "fixtures/wait.h"

namespace voltrim::collect {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRecord =
    "zentrel plain v2 sample=1 ts_unix_ms=1750000000000\n"
    "cards=1 interval_ms=1000 units=raw\n"
    "\n"
    "gpu=0 name=\"Intel Arc Pro B70\" pci=0000:03:00.0 link=\"Gen5 x16\" status=clear\n"
    "power_mw=41000 cap_mw=230000\n"
    "\n"
    "processes:\n"
    "pid=77 gpu=0 vram_bytes=4096 engine_3d_pct=3 engine_blt_pct=0 engine_cmp_pct=0 "
    "engine_vid_pct=0 engine_enh_pct=0 name=\"blender\"\n"
    "\n"
    "end_sample\n";

probe::Resolver resolverFor(const std::string& path) {
  probe::Resolver r;
  r.Getenv = [path](const std::string& k) { return k == probe::kProbeCmdVar ? path : ""; };
  return r;
}

// When the fake collections begin.
const std::chrono::system_clock::time_point kT0{std::chrono::milliseconds(1'750'000'000'000)};

// Effects of a collector that finds the probe at path and runs it with run, on a fixed clock.
ProbeEffects fakeEffects(const std::string& path, runFunc run) {
  ProbeEffects fx;
  fx.Resolver = resolverFor(path);
  fx.run = std::move(run);
  fx.wallNow = [] { return kT0; };
  return fx;
}

// Effects of a collector that runs the real child found at path.
ProbeEffects realEffects(const std::string& path) {
  ProbeEffects fx;
  fx.Resolver = resolverFor(path);
  return fx;
}

std::unique_ptr<ProbeCollector> fakeCollector(RunResult result) {
  return NewProbe(fakeEffects("/opt/x/voltrim-probe",
                              [result](const base::Context&, const std::string&,
                                       const std::vector<std::string>&) { return result; }));
}

TEST(ProbeCollector, Defaults) {
  auto c = NewProbe();
  EXPECT_EQ(c->Kind(), "probe");
  EXPECT_EQ(c->Timeout, 2s);
  EXPECT_EQ(probeArgs(), (std::vector<std::string>{"--plain", "--format", "v2"}));
}

TEST(ProbeCollector, FakeRunOutcomes) {
  struct {
    const char* name;
    RunResult result;
    std::vector<std::string> errs;
  } cases[] = {
      {"ok", {kRecord, 0, {}}, {}},
      {"exit 3", {kRecord, 3, {}}, {"probe exited 3"}},
      {"signal", {kRecord, -1, {}}, {"probe exited -1"}},
      {"error",
       {kRecord, 0, base::Error::New("  first line \nsecond line")},
       {"probe: first line"}},
  };
  for (const auto& c : cases) {
    auto pc = fakeCollector(c.result);
    auto [snap, err] = pc->Collect(base::Context::Background());
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(snap.Errs, c.errs) << c.name;
    EXPECT_EQ(snap.CollectorKind, "probe") << c.name;
    EXPECT_EQ(snap.Source, "voltrim-probe") << c.name;
    EXPECT_EQ(snap.CollectedAt, kT0) << c.name;
    ASSERT_EQ(snap.GPUs.size(), 1u) << c.name;
    EXPECT_EQ(snap.GPUs[0].PowerMW, 41000);
    ASSERT_EQ(snap.Processes.size(), 1u) << c.name;
    EXPECT_EQ(snap.Processes[0].Name, "blender");
  }
}

// v2 writes 0 for both VRAM figures when the driver did not answer: that card's VRAM is no
// reading, as the native collector has it; a real total is one.
TEST(ProbeCollector, ZeroVRAMTotalIsNoReading) {
  struct {
    const char* line;
    bool known;
    uint64_t total;
  } cases[] = {
      {"vram_used_bytes=0 vram_total_bytes=0 vram_pct=0", false, 0},
      {"vram_used_bytes=5 vram_total_bytes=0 vram_pct=0", false, 0},
      {"vram_used_bytes=0 vram_total_bytes=34359738368 vram_pct=0", true, 34359738368},
  };
  for (const auto& c : cases) {
    const std::string record =
        std::string("x plain v2\ncards=1\n\ngpu=0 name=\"B70\"\n") + c.line + "\n";
    auto [snap, err] = fakeCollector({record, 0, {}})->Collect(base::Context::Background());
    ASSERT_EQ(snap.GPUs.size(), 1u) << c.line;
    EXPECT_EQ(snap.GPUs[0].VRAMKnown, c.known) << c.line;
    EXPECT_EQ(snap.GPUs[0].VRAMTotalBytes, c.total) << c.line;
  }
}

TEST(ProbeCollector, EmptyOutputWithStatusZeroIsNoError) {
  auto [snap, err] = fakeCollector({"", 0, {}})->Collect(base::Context::Background());
  EXPECT_TRUE(snap.Errs.empty());
  EXPECT_EQ(snap.Format, "v2");
  EXPECT_EQ(snap.Source, "voltrim-probe");
}

TEST(ProbeCollector, RunGetsThePathAndTheThreeArguments) {
  std::string got_path;
  std::vector<std::string> got_args;
  bool has_deadline = false;
  auto c = NewProbe(fakeEffects(
      "/usr/lib/x/voltrim-probe",
      [&](const base::Context& ctx, const std::string& path, const std::vector<std::string>& args) {
        got_path = path, got_args = args, has_deadline = ctx.Deadline().has_value();
        return RunResult{};
      }));
  c->Collect(base::Context::Background());
  EXPECT_EQ(got_path, "/usr/lib/x/voltrim-probe");
  EXPECT_EQ(got_args, (std::vector<std::string>{"--plain", "--format", "v2"}));
  EXPECT_TRUE(has_deadline);
}

TEST(ProbeCollector, NothingFoundGivesOnlyTheMessage) {
  bool ran = false;
  ProbeEffects fx = fakeEffects(
      "", [&](const base::Context&, const std::string&, const std::vector<std::string>&) {
        ran = true;
        return RunResult{};
      });
  fx.Resolver = probe::Resolver{};
  auto c = NewProbe(fx);
  auto [snap, err] = c->Collect(base::Context::Background());
  EXPECT_FALSE(err);
  EXPECT_FALSE(ran);
  EXPECT_EQ(snap.Errs, std::vector<std::string>{
                           "voltrim-probe not found (looked at VOLTRIM_PROBE_CMD, alongside the "
                           "executable, and on PATH; set VOLTRIM_PROBE_CMD to override)"});
  EXPECT_EQ(snap.CollectorKind, "probe");
  EXPECT_EQ(snap.CollectedAt, kT0);
  EXPECT_TRUE(snap.GPUs.empty());
  EXPECT_EQ(snap.Format, "");
  EXPECT_EQ(snap.Source, "");
}

// The first run lasts until the two other collections wait for the lock (each asleep in a
// futex wait), or until one of them gets to run beside it.
TEST(ProbeCollector, ConcurrentCollectsRunOneAfterAnother) {
  std::atomic<int> running{0}, overlaps{0}, runs{0};
  std::vector<pid_t> others(2);
  std::atomic<int> started{0};
  const auto othersWaiting = [&] {
    if (started < 2) return false;
    for (pid_t tid : others) {
      if (fixtures::AsleepIn(tid).nr != SYS_futex) return false;
    }
    return true;
  };
  auto c = NewProbe(fakeEffects("/x/voltrim-probe", [&](const base::Context&, const std::string&,
                                                        const std::vector<std::string>&) {
    if (running.fetch_add(1) != 0) overlaps++;
    if (runs == 0) {
      EXPECT_TRUE(fixtures::WaitUntil([&] { return othersWaiting() || overlaps > 0; }));
    }
    running.fetch_sub(1);
    runs++;
    return RunResult{kRecord, 0, {}};
  }));
  std::thread first([&] { c->Collect(base::Context::Background()); });
  ASSERT_TRUE(fixtures::WaitUntil([&] { return running == 1; }));
  std::vector<std::thread> threads;
  for (pid_t& tid : others) {
    threads.emplace_back([&] {
      tid = ::gettid();
      started++;
      c->Collect(base::Context::Background());
    });
  }
  first.join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 3);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(FirstLine, Cuts) {
  EXPECT_EQ(firstLine("  a b \n c"), "a b");
  EXPECT_EQ(firstLine("\nrest"), "");
  EXPECT_EQ(firstLine(" only "), "only");
}

// ---- Real child processes ----

class ScriptDir : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir + "/record.txt") << kRecord; }

  std::string script(const std::string& name, const std::string& body, int mode = 0755) {
    const std::string p = dir + "/" + name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), mode);
    return p;
  }

  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Collects through a real child with a short time-out.
  snapshot::Snapshot collect(const std::string& path, std::chrono::nanoseconds timeout = 2s) {
    auto c = NewProbe(realEffects(path));
    c->Timeout = timeout;
    auto [snap, err] = c->Collect(base::Context::Background());
    EXPECT_FALSE(err);
    return snap;
  }

  fixtures::TempDir tmp_;
  std::string dir = tmp_.Path();
};

TEST_F(ScriptDir, RecordArgumentsAndEmptyStdin) {
  const std::string p = script("voltrim-probe",
                               "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                               "if read -r line; then echo data > \"$(dirname \"$0\")/stdin\"; fi\n"
                               "cat \"$(dirname \"$0\")/record.txt\"\n"
                               "echo noise >&2");
  auto snap = collect(p);
  EXPECT_TRUE(snap.Errs.empty());
  EXPECT_EQ(snap.GPUs.size(), 1u);
  EXPECT_EQ(snap.Source, "voltrim-probe");
  EXPECT_EQ(read("args"), "--plain\n--format\nv2\n");
  EXPECT_FALSE(fs::exists(dir + "/stdin"));
}

TEST_F(ScriptDir, ExitStatusAndSignal) {
  auto exit3 = collect(script("exit3", "cat \"$(dirname \"$0\")/record.txt\"; exit 3"));
  EXPECT_EQ(exit3.Errs, std::vector<std::string>{"probe exited 3"});
  EXPECT_EQ(exit3.GPUs.size(), 1u);
  auto killed = collect(script("killed", "kill -9 $$"));
  EXPECT_EQ(killed.Errs, std::vector<std::string>{"probe exited -1"});
}

TEST_F(ScriptDir, CannotStart) {
  const std::string missing = dir + "/missing";
  auto a = collect(missing);
  ASSERT_EQ(a.Errs.size(), 1u);
  EXPECT_EQ(a.Errs[0], "probe: running \"" + missing + "\": No such file or directory");
  EXPECT_TRUE(a.GPUs.empty());
  EXPECT_EQ(a.Source, "missing");
  // A name with escapes and a byte that is not UTF-8 is quoted.
  auto hostile = collect(dir + "/a\x1b]0;x\a\xff");
  EXPECT_EQ(hostile.Errs,
            std::vector<std::string>{"probe: running \"" + dir +
                                     "/a\\x1b]0;x\\a\\xff\": No such file or directory"});
  auto b = collect(script("noexec", "exit 0", 0644));
  ASSERT_EQ(b.Errs.size(), 1u);
  EXPECT_EQ(b.Errs[0].rfind("probe: running ", 0), 0u) << b.Errs[0];
}

TEST_F(ScriptDir, LargeStderrIsDrained) {
  // More than a pipe holds: a reader that ignored standard error would hang here.
  auto snap = collect(script("noisy",
                             "i=0; while [ $i -lt 3000 ]; do echo "
                             "'........................................................' >&2; "
                             "i=$((i+1)); done\ncat \"$(dirname \"$0\")/record.txt\""));
  EXPECT_TRUE(snap.Errs.empty());
  EXPECT_EQ(snap.GPUs.size(), 1u);
}

TEST_F(ScriptDir, SlowChildIsKilledAtTheDeadline) {
  // The partial record written before the wait still counts; the kill adds no second message.
  const std::string p = script("slow",
                               "head -n 5 \"$(dirname \"$0\")/record.txt\"\n"
                               "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  auto snap = collect(p, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);  // well before the sleep ends
  EXPECT_EQ(snap.Errs, std::vector<std::string>{"probe timeout"});
  EXPECT_EQ(snap.GPUs.size(), 1u);
  const pid_t pid = std::stoi(read("pid"));
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
}

// Whatever way a run ends, nothing of the probe's process group is left: not a child the
// script waits for at the deadline, not one it left running when it exited.
TEST_F(ScriptDir, NothingOfTheProbesGroupOutlivesTheCollection) {
  struct Case {
    const char* name;
    const char* body;
    std::chrono::nanoseconds timeout;
    std::vector<std::string> errs;
    size_t gpus;
  } cases[] = {
      {"child waited for at the deadline",
       "sleep 4242 &\necho $$ > \"$(dirname \"$0\")/pid\"\nwait",
       300ms,
       {"probe timeout"},
       0},
      // The child still holds the output open: the probe's end is the run's end.
      {"child left behind at the exit",
       "sleep 4242 &\necho $$ > \"$(dirname \"$0\")/pid\"\n"
       "cat \"$(dirname \"$0\")/record.txt\"\nexit 0",
       2s,
       {},
       1},
  };
  for (const auto& c : cases) {
    fs::remove(dir + "/pid");
    auto snap = collect(script("wrapper", c.body), c.timeout);
    EXPECT_EQ(snap.Errs, c.errs) << c.name;
    EXPECT_EQ(snap.GPUs.size(), c.gpus) << c.name;
    const pid_t group = std::stoi(read("pid"));
    EXPECT_TRUE(fixtures::GroupGone(group)) << c.name;
  }
}

// A probe that writes without end is stopped at the largest record and killed, and the
// collection fails in words at once, without the output.
TEST_F(ScriptDir, EndlessOutputIsCutAtTheLargestRecord) {
  const std::string p = script("flood", "echo $$ > \"$(dirname \"$0\")/pid\"\nexec cat /dev/zero");
  auto snap = collect(p, 30s);
  EXPECT_EQ(snap.Errs, std::vector<std::string>{std::string("probe: ") + kOutputTooLarge});
  EXPECT_TRUE(snap.GPUs.empty());
  EXPECT_TRUE(fixtures::GroupGone(std::stoi(read("pid"))));
}

TEST_F(ScriptDir, EarlierDeadlineOfTheCallerWins) {
  const std::string p = script("slow2", "exec sleep 30");
  auto c = NewProbe(realEffects(p));
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 200ms);
  auto [snap, err] = c->Collect(ctx);
  cancel();
  EXPECT_EQ(snap.Errs, std::vector<std::string>{"probe timeout"});
}

// The dashboard quitting cancels the collection: the child is killed at once, and the snapshot
// says so in words rather than as an exit status. A collection cancelled before it starts runs
// nothing.
TEST_F(ScriptDir, CancelledCollectionKillsTheChild) {
  // The pid is written once the child is started: the whole group is there to be killed.
  const std::string p = script("hangs",
                               "sleep 4242 &\necho $$ > \"$(dirname \"$0\")/pid.new\"\n"
                               "mv \"$(dirname \"$0\")/pid.new\" \"$(dirname \"$0\")/pid\"\nwait");
  auto c = NewProbe(realEffects(p));
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  std::thread quitter([&, cancel = cancel] {
    EXPECT_TRUE(fixtures::WaitUntil([&] { return fs::exists(dir + "/pid"); }));
    cancel();
  });
  auto [snap, err] = c->Collect(ctx);
  quitter.join();
  EXPECT_FALSE(err);
  EXPECT_EQ(snap.Errs, std::vector<std::string>{kCancelled});
  EXPECT_TRUE(fixtures::GroupGone(std::stoi(read("pid"))));

  fs::remove(dir + "/pid");
  auto [again, err2] = c->Collect(ctx);
  EXPECT_EQ(again.Errs, std::vector<std::string>{kCancelled});
  EXPECT_FALSE(fs::exists(dir + "/pid"));
}

// A bare name that was not found on PATH is not looked for anywhere else, the current
// directory included.
TEST_F(ScriptDir, BareNameIsNotRunFromTheCurrentDirectory) {
  script("fakeprobe", "touch \"$(dirname \"$0\")/ran\"");
  const auto old_cwd = fs::current_path();
  fs::current_path(dir);
  auto snap = collect("fakeprobe");
  fs::current_path(old_cwd);
  EXPECT_EQ(snap.Errs,
            std::vector<std::string>{"probe: running \"fakeprobe\": No such file or directory"});
  EXPECT_FALSE(fs::exists(dir + "/ran"));
}

}  // namespace
}  // namespace voltrim::collect
