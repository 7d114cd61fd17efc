#include "probe_program/args.h"

#include <gtest/gtest.h>

namespace voltrim::probe_program {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(ProbeArgs, Accepted) {
  auto [one, e1] = ParseProbeArgs({"--plain", "--format", "v2"});
  ASSERT_FALSE(e1) << e1.Message();
  EXPECT_EQ(one.Emit.Format, "v2");
  EXPECT_FALSE(one.Emit.Stream);
  EXPECT_EQ(one.Duration, 0s);

  auto [dur, e2] = ParseProbeArgs({"--duration", "5", "--plain", "-i", "250", "--count", "3"});
  ASSERT_FALSE(e2) << e2.Message();
  EXPECT_EQ(dur.Duration, 5s);
  EXPECT_TRUE(dur.Emit.Stream);  // --duration streams, so --count needs no --stream
  EXPECT_EQ(dur.Emit.Count, 3);
  EXPECT_EQ(dur.Emit.Interval, 250ms);

  auto [eq, e3] = ParseProbeArgs({"--format=prom", "--plain", "--stream", "--duration", "+2"});
  ASSERT_FALSE(e3) << e3.Message();
  EXPECT_EQ(eq.Emit.Format, "prom");
  EXPECT_EQ(eq.Duration, 2s);

  // A duration is the records of its time, one an interval (at least one), unless a smaller
  // --count was given.
  struct Case {
    Args args;
    int64_t count;
  } counts[] = {
      {{"--plain", "--duration", "10"}, 10},
      {{"--plain", "--duration", "3", "-i", "200"}, 15},
      {{"--plain", "--duration", "1", "-i", "1500"}, 1},
      {{"--plain", "--duration", "10", "--count", "50"}, 10},
      {{"--plain", "--duration", "9223372036", "-i", "1"}, 9223372036000},
  };
  for (const auto& c : counts) {
    auto [o, e] = ParseProbeArgs(c.args);
    ASSERT_FALSE(e) << e.Message();
    EXPECT_EQ(o.Emit.Count, c.count) << c.args[2];
  }

  // --output takes its value like the other shared flags, even one that looks like a flag.
  auto [out, e4] = ParseProbeArgs({"--plain", "--output", "--once", "--format", "json"});
  ASSERT_FALSE(e4) << e4.Message();
  EXPECT_EQ(out.Emit.Output, "--once");
  EXPECT_EQ(out.Emit.Format, "json");

  auto [listen, e5] = ParseProbeArgs({"--listen", "127.0.0.1:9", "--web-config", "--once"});
  ASSERT_FALSE(e5) << e5.Message();
  EXPECT_EQ(listen.Emit.Listen, "127.0.0.1:9");
  EXPECT_EQ(listen.Emit.WebConfig, "--once");
}

TEST(ProbeArgs, Errors) {
  struct {
    Args args;
    const char* message;
  } cases[] = {
      // Shared flags fail as in voltrim itself.
      {{}, "machine-readable output requires --plain"},
      {{"--stream"}, "machine-readable output requires --plain"},
      {{"--plain", "--count", "5"}, "--count requires --plain --stream"},
      {{"--plain", "--format", "V2"}, "invalid --format value \"V2\" (use v1, v2, prom, or json)"},
      {{"--plain", "-i"}, "-i requires a value (ms)"},
      // The probe is the oracle: an unknown flag points to its help.
      {{"--plain", "-x"}, "unsupported flag \"-x\"; see voltrim-probe --help"},
      // The probe's own flags: messages of our wording say where to read more.
      {{"--plain", "--duration"},
       "--duration requires a value (seconds); see voltrim-probe --help"},
      {{"--plain", "--duration", "0"},
       "invalid --duration value \"0\" (must be a whole number of seconds > 0); see voltrim-probe "
       "--help"},
      {{"--plain", "--duration", "1.5"},
       "invalid --duration value \"1.5\" (must be a whole number of seconds > 0); see "
       "voltrim-probe --help"},
      {{"--plain", "--duration", "99999999999"},
       "invalid --duration value \"99999999999\" (must be a whole number of seconds > 0); see "
       "voltrim-probe --help"},
      {{"--plain", "--once"},
       "--once (one ANSI frame of the dashboard) takes no other arguments; use --plain "
       "for machine-readable output; see voltrim-probe --help"},
      {{"-1"},
       "-1 (one ANSI frame of the dashboard) takes no other arguments; use --plain "
       "for machine-readable output; see voltrim-probe --help"},
      // The first bad argument is the one reported.
      {{"--format", "x", "--once"}, "invalid --format value \"x\" (use v1, v2, prom, or json)"},
      {{"--once", "--format", "x"},
       "--once (one ANSI frame of the dashboard) takes no other arguments; use --plain "
       "for machine-readable output; see voltrim-probe --help"},
      {{"--count", "0", "--duration", "x"}, "invalid --count value \"0\" (must be > 0)"},
      {{"--duration", "x", "--count", "0"},
       "invalid --duration value \"x\" (must be a whole number of seconds > 0); see voltrim-probe "
       "--help"},
      // An exporter serves until stopped.
      {{"--listen", ":1", "--duration", "5"},
       "--duration cannot be used with --listen; see voltrim-probe --help"},
      {{"--duration", "5", "--listen=:1"},
       "--duration cannot be used with --listen; see voltrim-probe --help"},
      // Nothing that was not given is reported, beside --listen either.
      {{"--listen", ":1", "--once"},
       "--once (one ANSI frame of the dashboard) takes no other arguments; use --plain "
       "for machine-readable output; see voltrim-probe --help"},
      {{"--listen", ":1", "--duration", "x"},
       "invalid --duration value \"x\" (must be a whole number of seconds > 0); see voltrim-probe "
       "--help"},
      // A value is a value, even when it looks like a flag.
      {{"--plain", "--format", "--once"},
       "invalid --format value \"--once\" (use v1, v2, prom, or json)"},
  };
  for (const auto& c : cases) {
    auto [opts, err] = ParseProbeArgs(c.args);
    ASSERT_TRUE(err) << testing::PrintToString(c.args);
    EXPECT_EQ(err.Message(), c.message) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace voltrim::probe_program
