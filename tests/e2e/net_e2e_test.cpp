// The hand-over of the network modes to voltrim-net: flags checked before it starts, where it
// is looked for, what is told when it cannot be found or started, and voltrim-net on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/path.h"
#include "e2e/run_command.h"
#include "fixtures/temp_dir.h"
#include "probe/net.h"

namespace voltrim::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBuildDir = VOLTRIM_BUILD_DIR;

struct Case {
  std::string program;  // "voltrim" or "voltrim-probe"
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string err;
  int status;
};

// voltrim and voltrim-probe in a tree of their own (beside the build directory, so they can be
// hard links), with or without voltrim-net.
class NetHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(net_dir_);
    for (const char* program : {"voltrim", "voltrim-probe"}) place(program, bin_ + "/" + program);
  }

  // A program of the build at target: a hard link where the file system allows, else a copy
  // ("next to itself" is where /proc/self/exe says it is, so a symbolic link would not do).
  static void place(const std::string& program, const std::string& target) {
    std::error_code ec;
    fs::create_hard_link(kBuildDir + "/" + program, target, ec);
    if (ec) fs::copy_file(kBuildDir + "/" + program, target);
  }

  void expect(const std::vector<Case>& cases) const {
    for (const auto& c : cases) {
      std::vector<std::string> argv = {c.program};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      Result r = RunCommand(bin_ + "/" + c.program, argv, CleanEnv(c.env));
      EXPECT_EQ(r.err, c.err) << argv[1];
      EXPECT_EQ(r.status, c.status) << argv[1];
      EXPECT_EQ(r.out, "");
    }
  }

  fixtures::TempDir tmp_{kBuildDir};
  const std::string bin_ = tmp_.Path() + "/bin";
  const std::string net_dir_ = base::JoinPath(bin_, probe::kNetDirFromBin);
  const std::string beside_ = bin_ + "/voltrim-net";
  const std::string installed_ = net_dir_ + "/voltrim-net";
};

// Without voltrim-net, a mistake in a network mode's flags is still told exactly (voltrim-net
// is not needed to find it); the mode itself says what it looked for.
TEST_F(NetHandOver, FlagsAreCheckedBeforeItIsLookedFor) {
  const std::string not_found =
      ": voltrim-net not found (looked at \"" + beside_ + "\" and \"" + installed_ + "\")\n";
  expect({
      {"voltrim",
       {"--listen", ":1", "--stream"},
       {},
       "voltrim: --stream cannot be used with --listen; see voltrim --help\n",
       2},
      {"voltrim",
       {"--prometheus"},
       {},
       "voltrim: --prometheus requires a value (the server's URL)\n",
       2},
      {"voltrim-probe",
       {"--listen", ":1", "--duration", "5"},
       {},
       "voltrim-probe: --duration cannot be used with --listen; see voltrim-probe --help\n",
       2},
      {"voltrim", {"--listen", "127.0.0.1:1"}, {}, "voltrim" + not_found, 1},
      {"voltrim", {"--prometheus", "http://prom:9090"}, {}, "voltrim" + not_found, 1},
      {"voltrim-probe", {"--listen", "127.0.0.1:1"}, {}, "voltrim-probe" + not_found, 1},
      // Handed to the probe beside voltrim, which looks for voltrim-net in turn.
      {"voltrim",
       {"--listen", "127.0.0.1:1"},
       {"VOLTRIM_EMIT=probe"},
       "voltrim-probe" + not_found,
       1},
  });
}

// Installed, voltrim-net is found in the private directory, and what it tells is in the name of
// the program whose command line it was handed: each of these comes from voltrim-net alone.
TEST_F(NetHandOver, FoundInTheInstalledTree) {
  fs::create_symlink(kBuildDir + "/voltrim-net", installed_);
  const std::vector<std::string> listen = {"--listen", "127.0.0.1:1", "--web-config",
                                           "/nonexistent/web.yml"};
  const std::string no_config =
      ": web config \"/nonexistent/web.yml\": No such file or directory\n";
  expect({
      {"voltrim", listen, {}, "voltrim" + no_config, 1},
      {"voltrim-probe", listen, {"VOLTRIM_PROBE_SOURCE=sim"}, "voltrim-probe" + no_config, 1},
      {"voltrim",
       listen,
       {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_SOURCE=sim"},
       "voltrim-probe" + no_config,
       1},
      // The probe's source is opened by voltrim-net, after the flags and before serving.
      {"voltrim-probe",
       listen,
       {"VOLTRIM_PROBE_SOURCE=bogus"},
       "voltrim-probe: VOLTRIM_PROBE_SOURCE=\"bogus\" is not valid (use \"native\", \"sim\" or "
       "\"replay:PATH\")\n",
       1},
      {"voltrim",
       {"--prometheus", "http://prom:9090"},
       {"TERM=dumb"},
       "voltrim: the terminal (TERM=dumb) cannot show the dashboard; use --plain\n",
       1},
  });
}

// One beside the program comes first; a file there that cannot run is told in one line.
TEST_F(NetHandOver, StartFailureIsOneLine) {
  fs::create_symlink(kBuildDir + "/voltrim-net", installed_);
  std::ofstream(beside_) << "not a program\n";
  fs::permissions(beside_, fs::perms::owner_all);
  expect({
      {"voltrim",
       {"--listen", "127.0.0.1:1"},
       {},
       "voltrim: running \"" + beside_ + "\": Exec format error\n",
       1},
  });
}

// Started by anything but the two programs, or for anything but a network mode, it refuses;
// handed a mistake, it finds it with the program's own parser.
TEST(VoltrimNet, OnItsOwn) {
  const std::string net = kBuildDir + "/voltrim-net";
  struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"voltrim-net"},
       "voltrim-net: a part of voltrim, started by voltrim and voltrim-probe for --listen and "
       "--prometheus: run those instead\n"},
      {{"voltrim-net", "other", "--listen", ":1"},
       "voltrim-net: a part of voltrim, started by voltrim and voltrim-probe for --listen and "
       "--prometheus: run those instead\n"},
      {{"voltrim-net", "voltrim", "--plain"},
       "voltrim: voltrim-net runs only the network modes (--listen, --prometheus)\n"},
      {{"voltrim-net", "voltrim-probe", "--plain"},
       "voltrim-probe: voltrim-net runs only the network modes (--listen, --prometheus)\n"},
      {{"voltrim-net", "voltrim", "--listen", ":1", "--count", "2"},
       "voltrim: --count cannot be used with --listen; see voltrim --help\n"},
      {{"voltrim-net", "voltrim", "--prometheus", "http://prom:9090", "--prometheus-token=x"},
       "voltrim: --prometheus-token is not a flag: secrets are read from files only "
       "(--prometheus-password-file, --prometheus-token-file)\n"},
      {{"voltrim-net", "voltrim-probe", "--listen", ":1", "--duration", "5"},
       "voltrim-probe: --duration cannot be used with --listen; see voltrim-probe --help\n"},
  };
  for (const auto& c : cases) {
    Result r = RunCommand(net, c.argv, CleanEnv());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace voltrim::e2e
