// Every error message of both programs that names a path, command or value from the
// environment, the command line or a file quotes it: one line, no control byte on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "fixtures/temp_dir.h"

namespace voltrim::e2e {
namespace {

// ESC, an OSC that would retitle the terminal, BEL, a line feed and a byte that is not UTF-8.
const std::string kHostile = "a\x1b]0;PWN\a\n2nd line\xff";
const std::string kQuoted = R"(a\x1b]0;PWN\a\n2nd line\xff)";

std::string probePath() { return std::string(VOLTRIM_BUILD_DIR) + "/voltrim-probe"; }

// One line ending in LF, with no other control byte.
bool oneCleanLine(const std::string& s) {
  if (s.empty() || s.back() != '\n') return false;
  for (size_t i = 0; i + 1 < s.size(); i++) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return true;
}

TEST(Messages, OutsideTextIsQuoted) {
  fixtures::TempDir dir;
  // A capture whose name is hostile and that holds no record.
  const std::string capture = dir / kHostile;
  std::ofstream(capture) << "";
  // One without a name of its own whose records are followed by a tail.
  const std::string cut = dir / ("cut" + kHostile);
  std::ofstream(cut) << "x plain v2\ncards=0\nend_sample\nx plain";
  const std::string missing = "/nonexistent/" + kHostile;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err;
  } cases[] = {
      {"emit mode",
       VoltrimPath(),
       {"--plain"},
       {"VOLTRIM_EMIT=" + kHostile},
       2,
       "voltrim: VOLTRIM_EMIT=\"" + kQuoted + "\" is not valid (use \"native\" or \"probe\")\n"},
      {"format",
       VoltrimPath(),
       {"--plain", "--format", kHostile},
       {},
       2,
       "voltrim: invalid --format value \"" + kQuoted + "\" (use v1, v2, prom, or json)\n"},
      {"output",
       VoltrimPath(),
       {"--plain", "-i", "1", "--output", missing},
       {},
       1,
       "voltrim: writing output: \"/nonexistent/" + kQuoted + "\": No such file or directory\n"},
      {"count",
       VoltrimPath(),
       {"--plain", "--stream", "--count", kHostile},
       {},
       2,
       "voltrim: invalid --count value \"" + kQuoted + "\" (must be > 0)\n"},
      {"interval",
       VoltrimPath(),
       {"--plain", "-i", kHostile},
       {},
       2,
       "voltrim: invalid interval \"" + kQuoted + "\"\n"},
      {"flag",
       VoltrimPath(),
       {"--plain", kHostile},
       {},
       2,
       "voltrim: unsupported flag \"" + kQuoted +
           "\"; set VOLTRIM_EMIT=probe to use the oracle for legacy flags\n"},
      {"collector",
       VoltrimPath(),
       {},
       {"VOLTRIM_COLLECTOR=" + kHostile},
       1,
       "voltrim: VOLTRIM_COLLECTOR=\"" + kQuoted +
           "\" is not valid (use \"native\" or \"probe\")\n"},
      {"probe command with white space",
       VoltrimPath(),
       {"--plain"},
       {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=" + missing},
       1,
       "voltrim: VOLTRIM_PROBE_CMD=\"/nonexistent/" + kQuoted +
           "\" must be a single executable (no spaces or shell strings)\n"},
      {"probe command that cannot start",
       VoltrimPath(),
       {"--plain"},
       {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=/nonexistent/\x1b]0;x\a\xff"},
       1,
       "voltrim: running \"/nonexistent/\\x1b]0;x\\a\\xff\": No such file or directory\n"},
      {"bare probe command",
       VoltrimPath(),
       {"--plain"},
       {"VOLTRIM_EMIT=probe", "VOLTRIM_PROBE_CMD=\xff"},
       1,
       "voltrim: running \"\\xff\": No such file or directory\n"},
      {"probe source",
       probePath(),
       {"--plain"},
       {"VOLTRIM_PROBE_SOURCE=" + kHostile},
       1,
       "voltrim-probe: VOLTRIM_PROBE_SOURCE=\"" + kQuoted +
           "\" is not valid (use \"native\", \"sim\" or \"replay:PATH\")\n"},
      {"simulated cards",
       probePath(),
       {"--plain"},
       {"VOLTRIM_PROBE_SOURCE=sim", "VOLTRIM_PROBE_SIM_CARDS=" + kHostile},
       1,
       "voltrim-probe: VOLTRIM_PROBE_SIM_CARDS=\"" + kQuoted +
           "\" is not valid (use a whole number from 1 to 16)\n"},
      {"duration",
       probePath(),
       {"--plain", "--duration", kHostile},
       {},
       2,
       "voltrim-probe: invalid --duration value \"" + kQuoted +
           "\" (must be a whole number of seconds > 0); see voltrim-probe --help\n"},
      {"missing capture",
       probePath(),
       {"--plain"},
       {"VOLTRIM_PROBE_SOURCE=replay:" + missing},
       1,
       "voltrim-probe: reading capture \"/nonexistent/" + kQuoted +
           "\": No such file or directory\n"},
      {"empty capture",
       probePath(),
       {"--plain"},
       {"VOLTRIM_PROBE_SOURCE=replay:" + capture},
       1,
       "voltrim-probe: capture \"" + dir.Path() + "/" + kQuoted + "\" holds no complete record\n"},
      {"capture tail",
       probePath(),
       {"--plain", "-i", "10"},
       {"VOLTRIM_PROBE_SOURCE=replay:" + cut},
       0,
       "voltrim-probe: capture \"" + dir.Path() + "/cut" + kQuoted +
           "\": the last 7 bytes hold no complete record and are left out\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {c.program.substr(c.program.rfind('/') + 1)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Result r = RunCommand(c.program, argv, CleanEnv(c.env));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_TRUE(oneCleanLine(r.err)) << c.name << ": " << testing::PrintToString(r.err);
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace voltrim::e2e
