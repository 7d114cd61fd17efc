// The built voltrim binary: help, version, flag errors, mode choice and the probe hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/run_command.h"
#include "fixtures/temp_dir.h"

namespace voltrim::e2e {
namespace {

namespace fs = std::filesystem;

Result voltrim(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"voltrim"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(VoltrimPath(), argv, CleanEnv(env));
}

const char* kUsageHead =
    "voltrim - Telvaros GPU telemetry for the Intel Arc Pro B70\n"
    "\n"
    "Usage:\n"
    "  voltrim                 launch the interactive TUI (native)\n"
    "  voltrim --plain ...     emit machine-readable telemetry (native)\n"
    "\n"
    "Machine-readable flags:\n"
    "  --plain                 emit one plain-text sample (scripts/logs)\n"
    "  --format FORMAT         v1 human-readable (default), v2 raw units, prom OpenMetrics,\n"
    "                          json one JSON object per line\n"
    "  --stream                repeat samples every -i ms\n"
    "  --count N               with --stream: emit exactly N records, then exit\n"
    "  -i, --interval MS       sample interval in ms (default 1000)\n"
    "  --output PATH           each record replaces the file PATH whole (not stdout)\n"
    "  --version, --help, -h   print version / this help\n"
    "\n"
    "Environment:\n"
    "  VOLTRIM_COLLECTOR=probe  use the voltrim-probe oracle for TUI data (fallback)\n"
    "  VOLTRIM_EMIT=probe       use the voltrim-probe oracle for machine output (fallback)\n"
    "  VOLTRIM_REFRESH_INTERVAL TUI refresh interval (e.g. 2s)\n"
    "\n";

TEST(Entry, VersionAndHelp) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool version;
  } cases[] = {
      {{"--version"}, {}, true},
      {{"-version"}, {}, true},
      {{"--help", "--version"}, {}, true},
      {{"--version", "--help"}, {}, true},
      {{"--version"}, {"VOLTRIM_EMIT=probe", "PATH=/nonexistent"}, true},
      {{"--help"}, {}, false},
      {{"-h"}, {"VOLTRIM_EMIT=bogus"}, false},
      {{"--plain", "--format", "--help"}, {}, false},
  };
  for (const auto& c : cases) {
    Result r = voltrim(c.args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (c.version) {
      EXPECT_EQ(r.out, "voltrim 1.1.2\n");
    } else {
      ASSERT_EQ(r.out.rfind(kUsageHead, 0), 0u) << r.out;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 47);
      EXPECT_EQ(r.out.back(), '\n');
      EXPECT_EQ(r.out.find(" \n"), std::string::npos);
    }
  }
}

TEST(Entry, FlagAndModeErrors) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
    int status;
  } cases[] = {
      {{"--Help"},
       {},
       "voltrim: unsupported flag \"--Help\"; set VOLTRIM_EMIT=probe to use the oracle for legacy "
       "flags\n",
       2},
      {{"--help=yes"},
       {},
       "voltrim: unsupported flag \"--help=yes\"; set VOLTRIM_EMIT=probe to use the oracle for "
       "legacy flags\n",
       2},
      {{""},
       {},
       "voltrim: unsupported flag \"\"; set VOLTRIM_EMIT=probe to use the oracle for legacy "
       "flags\n",
       2},
      {{"--stream"}, {}, "voltrim: machine-readable output requires --plain\n", 2},
      {{"--plain", "--once"},
       {},
       "voltrim: --once (ANSI frame) is not a native machine-readable mode; set "
       "VOLTRIM_EMIT=probe to use the oracle\n",
       2},
      {{"--plain", "-i", "9223372036855"}, {}, "voltrim: invalid interval \"9223372036855\"\n", 2},
      {{"-x"},
       {"VOLTRIM_EMIT=auto"},
       "voltrim: VOLTRIM_EMIT=\"auto\" is not valid (use \"native\" or \"probe\")\n",
       2},
      // An exporter: flags it refuses are usage errors; what it cannot start with is not.
      {{"--listen", ":1", "--stream"},
       {},
       "voltrim: --stream cannot be used with --listen; see voltrim --help\n",
       2},
      {{"--listen", "nohost.invalid:10700", "--web-config", "/nonexistent/web.yml"},
       {},
       "voltrim: web config \"/nonexistent/web.yml\": No such file or directory\n",
       1},
      // A Prometheus server's flags are not machine output's: VOLTRIM_EMIT plays no part.
      {{"--prometheus"},
       {"VOLTRIM_EMIT=auto"},
       "voltrim: --prometheus requires a value (the server's URL)\n",
       2},
      // The password in a URL is refused, and not repeated.
      {{"--prometheus", "http://ops:hunter2@prom:9090"},
       {},
       "voltrim: invalid --prometheus value: credentials do not belong in the URL: use "
       "--prometheus-user with --prometheus-password-file, or --prometheus-token-file\n",
       2},
      {{"--prometheus", "http://prom:9090", "--match", "job=gpu"},
       {},
       "voltrim: invalid --match value \"job=gpu\": it must start with { (at byte 1); give a label "
       "matcher list such as {job=\"gpu\",rack=\"r12\"}\n",
       2},
      {{"--prometheus", "http://prom:9090", "--prometheus-token-file", "/nonexistent/token"},
       {},
       "voltrim: --prometheus-token-file \"/nonexistent/token\": No such file or directory\n",
       2},
      // Good flags reach the dashboard, which a dumb terminal cannot show.
      {{"--prometheus", "http://prom:9090", "--match", "{job=\"gpu\"}"},
       {"TERM=dumb"},
       "voltrim: the terminal (TERM=dumb) cannot show the dashboard; use --plain\n",
       1},
  };
  for (const auto& c : cases) {
    Result r = voltrim(c.args, c.env);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Entry, DashboardPathIgnoresEmitVariable) {
  // No arguments: VOLTRIM_EMIT is not read; an invalid collector choice ends with status 1.
  Result r = voltrim({}, {"VOLTRIM_EMIT=bogus", "VOLTRIM_COLLECTOR= nativ"});
  EXPECT_EQ(r.err,
            "voltrim: VOLTRIM_COLLECTOR=\" nativ\" is not valid (use \"native\" or \"probe\")\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Started with an empty argument vector, it behaves as without arguments.
  Result empty = RunCommand(VoltrimPath(), {}, CleanEnv({"VOLTRIM_COLLECTOR=x"}));
  EXPECT_EQ(empty.err,
            "voltrim: VOLTRIM_COLLECTOR=\"x\" is not valid (use \"native\" or \"probe\")\n");
  EXPECT_EQ(empty.status, 1);
}

class ProbeHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ + "/bin");
    fs::create_directories(dir_ + "/path");
  }

  // A probe that reports its name, its arguments, what it read and which streams it holds.
  std::string writeProbe(const std::string& where, const std::string& tag, int status) {
    std::string p = where + "/voltrim-probe";
    std::ofstream(p) << "#!/bin/sh\n"
                        "printf '"
                     << tag
                     << "'\n"
                        "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"
                        "echo to-stderr >&2\n"
                        "exit "
                     << status << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }

  fixtures::TempDir tmp_;
  const std::string dir_ = tmp_.Path();
};

TEST_F(ProbeHandOver, ArgumentsStatusAndStreamsPassThrough) {
  std::string probe = writeProbe(dir_, "override", 7);
  Result r = voltrim({"--plain", "--once", "", "a b"},
                     {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + probe});
  EXPECT_EQ(r.out, "override[--plain][--once][][a b]\n");
  EXPECT_EQ(r.err, "to-stderr\n");
  EXPECT_EQ(r.status, 7);
}

TEST_F(ProbeHandOver, StatusSurvivesAParentThatIgnoresSIGCHLD) {
  std::string probe = writeProbe(dir_, "override", 7);
  // An ignored signal stays ignored across exec; the shell cannot be trusted to do this.
  const char* ignore_and_exec =
      "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
      "os.execv(sys.argv[1], sys.argv[1:])";
  Result r =
      RunCommand("/usr/bin/python3", {"python3", "-c", ignore_and_exec, VoltrimPath(), "--plain"},
                 CleanEnv({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + probe}));
  EXPECT_EQ(r.out, "override[--plain]\n");
  EXPECT_EQ(r.status, 7) << r.err;
}

TEST_F(ProbeHandOver, SignalDeathExits255) {
  std::string p = dir_ + "/killer";
  std::ofstream(p) << "#!/bin/sh\nkill -KILL $$\n";
  ::chmod(p.c_str(), 0755);
  Result r = voltrim({"--plain"}, {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + p});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "");
}

TEST_F(ProbeHandOver, ResolutionOrderAndNotFound) {
  // A copy of the program in its own directory, so "next to the executable" is under our control.
  std::string self = dir_ + "/bin/voltrim";
  fs::copy_file(VoltrimPath(), self);
  writeProbe(dir_ + "/path", "on-path", 0);
  auto run = [&](std::vector<std::string> env) {
    env = CleanEnv(env);
    for (auto& e : env) {
      if (e.rfind("PATH=", 0) == 0) e = "PATH=" + dir_ + "/path";
    }
    return RunCommand(self, {"voltrim", "--plain"}, env);
  };
  Result on_path = run({"VOLTRIM_EMIT=probe"});
  EXPECT_EQ(on_path.out, "on-path[--plain]\n");
  EXPECT_EQ(on_path.status, 0);

  writeProbe(dir_ + "/bin", "alongside", 0);
  EXPECT_EQ(run({"VOLTRIM_EMIT=probe"}).out, "alongside[--plain]\n");

  std::string override_probe = writeProbe(dir_, "override", 0);
  EXPECT_EQ(run({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + override_probe}).out,
            "override[--plain]\n");

  fs::remove(dir_ + "/bin/voltrim-probe");
  fs::remove(dir_ + "/path/voltrim-probe");
  Result none = run({"VOLTRIM_EMIT=probe"});
  EXPECT_EQ(none.err,
            "voltrim: voltrim-probe not found (looked at VOLTRIM_PROBE_CMD, alongside the "
            "executable, and on PATH; set VOLTRIM_PROBE_CMD to override)\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");

  Result bad = run({"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + dir_ + "/missing"});
  EXPECT_EQ(bad.err, "voltrim: running \"" + dir_ + "/missing\": No such file or directory\n");
  EXPECT_EQ(bad.status, 1);
}

}  // namespace
}  // namespace voltrim::e2e
