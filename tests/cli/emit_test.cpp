#include "cli/emit.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/listen.h"

namespace voltrim::cli {
namespace {

using Args = std::vector<std::string>;

TEST(EmitMode, ReadsVariable) {
  struct {
    const char* value;
    const char* mode;
    const char* err;
  } cases[] = {
      {"", "native", ""},
      {"native", "native", ""},
      {"Native", "native", ""},
      {"  PROBE\t", "probe", ""},
      {"auto", "", R"(VOLTRIM_EMIT="auto" is not valid (use "native" or "probe"))"},
      {" nativ", "", R"(VOLTRIM_EMIT=" nativ" is not valid (use "native" or "probe"))"},
      {"a\tb", "", R"(VOLTRIM_EMIT="a\tb" is not valid (use "native" or "probe"))"},
  };
  for (auto c : cases) {
    base::GetenvFunc env = [&](const std::string& k) { return k == "VOLTRIM_EMIT" ? c.value : ""; };
    auto [mode, err] = EmitMode(env);
    EXPECT_EQ(err.Message(), c.err) << c.value;
    if (!err) {
      EXPECT_EQ(mode, c.mode) << c.value;
    }
  }
}

TEST(ParseEmit, Errors) {
  struct {
    Args args;
    const char* want;
  } cases[] = {
      {{"--stream"}, "machine-readable output requires --plain"},
      {{}, "machine-readable output requires --plain"},
      {{"--plain", "--count", "5"}, "--count requires --plain --stream"},
      {{"--count", "5"}, "machine-readable output requires --plain"},
      {{"--plain", "--stream", "--count", "0"}, R"(invalid --count value "0" (must be > 0))"},
      {{"--plain", "--stream", "--count", "-2"}, R"(invalid --count value "-2" (must be > 0))"},
      {{"--plain", "--stream", "--count", "x"}, R"(invalid --count value "x" (must be > 0))"},
      {{"--plain", "--count"}, "--count requires a value"},
      {{"--plain", "-i", "0"}, R"(invalid interval "0")"},
      {{"--plain", "-i", " 5"}, R"(invalid interval " 5")"},
      {{"--plain", "-i", "9223372036855"}, R"(invalid interval "9223372036855")"},  // ns overflow
      {{"--plain", "--interval"}, "--interval requires a value (ms)"},
      {{"--plain", "-i"}, "-i requires a value (ms)"},
      {{"--plain", "--format="}, R"(invalid --format value "" (use v1, v2, prom, or json))"},
      {{"--plain", "--format", "V2"}, R"(invalid --format value "V2" (use v1, v2, prom, or json))"},
      {{"--format", "--plain"}, R"(invalid --format value "--plain" (use v1, v2, prom, or json))"},
      {{"--plain", "--format"}, "--format requires a value"},
      // The flags added since the first ones have messages of our own wording, which say
      // where to read more.
      {{"--plain", "--output"}, "--output requires a value; see voltrim --help"},
      {{"--plain", "--output", ""},
       R"(invalid --output value "" (must be a file path); see voltrim --help)"},
      {{"--plain", "--output="},
       R"(invalid --output value "" (must be a file path); see voltrim --help)"},
      {{"--plain", "--once"},
       "--once (ANSI frame) is not a native machine-readable mode; set VOLTRIM_EMIT=probe to use "
       "the oracle"},
      {{"-1"},
       "-1 (ANSI frame) is not a native machine-readable mode; set VOLTRIM_EMIT=probe to use the "
       "oracle"},
      {{"--duration", "10"},
       "--duration is not implemented natively yet; set VOLTRIM_EMIT=probe to use the oracle"},
      {{"-x"},
       R"(unsupported flag "-x"; set VOLTRIM_EMIT=probe to use the oracle for legacy flags)"},
      {{""}, R"(unsupported flag ""; set VOLTRIM_EMIT=probe to use the oracle for legacy flags)"},
      {{"--HELP"},
       R"(unsupported flag "--HELP"; set VOLTRIM_EMIT=probe to use the oracle for legacy flags)"},
      // The first error ends the walk: a bad format hides the later flag.
      {{"--format", "x", "-z"}, R"(invalid --format value "x" (use v1, v2, prom, or json))"},
  };
  for (const auto& c : cases) {
    auto [opts, err] = ParseEmit(c.args);
    EXPECT_EQ(err.Message(), c.want) << testing::PrintToString(c.args);
  }
}

TEST(ParseEmit, Accepts) {
  auto [d, err] = ParseEmit({"--plain"});
  ASSERT_FALSE(err);
  EXPECT_EQ(d.Format, "v1");
  EXPECT_FALSE(d.Stream);
  EXPECT_EQ(d.Count, 0);
  EXPECT_EQ(d.Interval.count(), 1'000'000'000);

  auto [o, err2] = ParseEmit({"--count", "3", "--format=prom", "-i", "+250", "--stream", "--plain",
                              "--format", "v2", "--count", "7", "--interval", "9"});
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(o.Format, "v2");  // last occurrence wins
  EXPECT_TRUE(o.Stream);
  EXPECT_EQ(o.Count, 7);
  EXPECT_EQ(o.Interval.count(), 9'000'000);

  EXPECT_EQ(o.Output, "");

  // json is a format like the others; --output takes the next argument whatever it is.
  auto [j, errj] = ParseEmit({"--plain", "--format=json", "--output", "--stream", "--output=a b"});
  ASSERT_FALSE(errj) << errj.Message();
  EXPECT_EQ(j.Format, "json");
  EXPECT_FALSE(j.Stream);
  EXPECT_EQ(j.Output, "a b");

  auto [big, err3] = ParseEmit({"--plain", "-i", "9223372036854"});
  ASSERT_FALSE(err3);
  EXPECT_EQ(big.Interval.count(), 9223372036854'000'000);
}

// An exporter takes --listen and --web-config, needs no --plain, and refuses what only a run
// that writes records means.
TEST(ParseEmit, Listen) {
  auto [l, err] = ParseEmit({"--listen", ":10700"});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(l.Listen, ":10700");
  EXPECT_EQ(l.Format, "prom");
  EXPECT_EQ(l.WebConfig, "");

  auto [w, err2] =
      ParseEmit({"--plain", "--format=prom", "--web-config=web.yml", "--listen=[::1]:9"});
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(w.Listen, "[::1]:9");
  EXPECT_EQ(w.WebConfig, "web.yml");

  struct {
    Args args;
    const char* want;
  } cases[] = {
      {{"--listen"}, "--listen requires a value ([HOST]:PORT)"},
      {{"--listen", "10700"},
       R"(invalid --listen value "10700" (use [HOST]:PORT, PORT from 1 to 65535))"},
      {{"--listen", ":0"},
       R"(invalid --listen value ":0" (use [HOST]:PORT, PORT from 1 to 65535))"},
      {{"--listen", "--format", "v2"},
       R"(invalid --listen value "--format" (use [HOST]:PORT, PORT from 1 to 65535))"},
      {{"--listen", ":1", "--format", "v2"},
       R"(--format "v2" cannot be used with --listen (it serves prom))"},
      {{"--format", "v1", "--listen", ":1"},
       R"(--format "v1" cannot be used with --listen (it serves prom))"},
      {{"--listen", ":1", "--stream"}, "--stream cannot be used with --listen"},
      {{"--listen", ":1", "--count", "2"}, "--count cannot be used with --listen"},
      {{"--listen", ":1", "-i", "5"}, "-i cannot be used with --listen"},
      {{"--listen", ":1", "--output", "f"}, "--output cannot be used with --listen"},
      {{"--listen", ":1", "--web-config"}, "--web-config requires a value"},
      {{"--listen", ":1", "--web-config="},
       R"(invalid --web-config value "" (must be a file path))"},
      {{"--plain", "--web-config", "web.yml"}, "--web-config requires --listen"},
      {{"--web-config", "web.yml"}, "--web-config requires --listen"},
      {{"--listen", ":1", "--process-labels"}, "--process-labels requires a value"},
      {{"--plain", "--format", "prom", "--process-labels", "user"},
       "--process-labels requires --listen"},
  };
  // Every one of these is our own wording: each says where to read more, naming the program
  // that reports it.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseEmit(c.args).second.Message(), std::string(c.want) + "; see voltrim --help")
        << testing::PrintToString(c.args);
  }
  EXPECT_EQ(ParseEmit({"--listen"}, "voltrim-probe").second.Message(),
            "--listen requires a value ([HOST]:PORT); see voltrim-probe --help");
}

// The per-process labels an exporter adds only when asked, each once, in a fixed order.
TEST(ParseEmit, ProcessLabels) {
  EXPECT_TRUE(ParseEmit({"--listen", ":1"}).first.ProcessLabels.empty());
  struct {
    const char* value;
    std::vector<std::string> want;  // empty: refused
  } cases[] = {
      {"user", {"user"}},
      {"pod,user", {"user", "pod"}},
      {"user,unit,container,pod", {"user", "unit", "container", "pod"}},
      {"", {}},
      {"user,", {}},
      {"user,user", {}},
      {"User", {}},
      {"name", {}},
      {"user unit", {}},
  };
  for (const auto& c : cases) {
    auto [opts, err] = ParseEmit({"--listen", ":1", std::string("--process-labels=") + c.value});
    if (c.want.empty()) {
      EXPECT_EQ(err.Message(), "invalid --process-labels value \"" + std::string(c.value) +
                                   "\" (use a comma-separated list of user, unit, container, "
                                   "pod); see voltrim --help")
          << c.value;
    } else {
      EXPECT_FALSE(err) << c.value;
      EXPECT_EQ(opts.ProcessLabels, c.want) << c.value;
    }
  }
}

TEST(ParseListenAddress, HostAndPort) {
  struct {
    const char* text;
    const char* host;  // nullptr: refused
    uint16_t port;
  } cases[] = {
      {":10700", "", 10700},
      {"127.0.0.1:1", "127.0.0.1", 1},
      {"[::1]:65535", "::1", 65535},
      {"[::]:80", "::", 80},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", 80},
      {"localhost:8080", "localhost", 8080},
      {"::1:80", nullptr, 0},  // an IPv6 address needs its brackets
      {"[127.0.0.1]:80", nullptr, 0},
      {"[::1:80", nullptr, 0},
      {"[]:80", nullptr, 0},
      {"host:", nullptr, 0},
      {"host:+80", nullptr, 0},
      {"host:65536", nullptr, 0},
      {"host:0", nullptr, 0},
      {"ho st:80", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto [addr, err] = ParseListenAddress(c.text);
    if (c.host == nullptr) {
      EXPECT_TRUE(err) << c.text;
      continue;
    }
    ASSERT_FALSE(err) << c.text << ": " << err.Message();
    EXPECT_EQ(addr, (ListenAddress{c.host, c.port})) << c.text;
  }
}

TEST(IsHelpOrVersion, ScansEveryArgument) {
  struct {
    Args args;
    bool help, version;
  } cases[] = {
      {{"--help"}, true, false},
      {{"-h"}, true, false},
      {{"-help"}, true, false},
      {{"--version"}, false, true},
      {{"-version"}, false, true},
      {{"--version", "--help"}, true, true},
      {{"--plain", "--format", "--help"}, true, false},
      {{"--", "-h"}, true, false},
      {{"--Help"}, false, false},
      {{"--help=1"}, false, false},
      {{"-v"}, false, false},
      {{}, false, false},
  };
  for (const auto& c : cases) {
    auto r = IsHelpOrVersion(c.args);
    EXPECT_EQ(r.help, c.help) << testing::PrintToString(c.args);
    EXPECT_EQ(r.version, c.version) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace voltrim::cli
