#include "cli/emit.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "cli/listen.h"
#include "cli/usage.h"

namespace voltrim::cli {

using base::Error;
using base::Quote;

std::pair<std::string, Error> EmitMode(const base::GetenvFunc& getenv) {
  std::string v(base::TrimSpace(base::ToLower(getenv(kEmitVar))));
  if (v.empty() || v == "native") return {"native", Error()};
  if (v == "probe") return {"probe", Error()};
  return {"", Error::New(std::string(kEmitVar) + "=" + Quote(getenv(kEmitVar)) +
                         " is not valid (use \"native\" or \"probe\")")};
}

Error setFormat(EmitOptions& opts, const std::string& value) {
  if (value != "v1" && value != "v2" && value != "prom" && value != "json") {
    return Error::New("invalid --format value " + Quote(value) + " (use v1, v2, prom, or json)");
  }
  opts.Format = value;
  return Error();
}

std::string HelpHint(std::string_view program) {
  return "; see " + std::string(program) + " --help";
}

namespace {

constexpr int64_t kMaxIntervalMS = INT64_MAX / 1'000'000;

// A message of ours, with the hint of the program that reports it.
Error own(const std::string& message, std::string_view program) {
  return Error::New(message + HelpHint(program));
}

Error setOutput(EmitOptions& opts, const std::string& value, std::string_view program) {
  if (value.empty()) return own("invalid --output value \"\" (must be a file path)", program);
  opts.Output = value;
  return Error();
}

Error setListen(EmitOptions& opts, const std::string& value, std::string_view program) {
  if (Error e = ParseListenAddress(value).second) return own(e.Message(), program);
  opts.Listen = value;
  return Error();
}

Error setWebConfig(EmitOptions& opts, const std::string& value, std::string_view program) {
  if (value.empty()) return own("invalid --web-config value \"\" (must be a file path)", program);
  opts.WebConfig = value;
  return Error();
}

// "user,pod": each a label of kProcessLabels, once.
Error setProcessLabels(EmitOptions& opts, const std::string& value, std::string_view program) {
  const auto bad = [&] {
    return own("invalid --process-labels value " + Quote(value) +
                   " (use a comma-separated list of user, unit, container, pod)",
               program);
  };
  std::vector<bool> asked(std::size(kProcessLabels), false);
  std::string_view rest = value;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    size_t i = 0;
    while (i < asked.size() && kProcessLabels[i] != name) i++;
    if (i == asked.size() || asked[i]) return bad();
    asked[i] = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  opts.ProcessLabels.clear();
  for (size_t i = 0; i < asked.size(); i++) {
    if (asked[i]) opts.ProcessLabels.emplace_back(kProcessLabels[i]);
  }
  return Error();
}

// The flags of a run that writes records, as written, which an exporter refuses: it serves
// the exposition whenever it is scraped, so it has no stream, count, interval or file.
struct RecordFlags {
  std::string format;  // the --format value when one was given
  std::string stream, count, interval, output;
};

Error checkListen(const RecordFlags& seen, std::string_view program) {
  if (!seen.format.empty() && seen.format != "prom") {
    return own("--format " + Quote(seen.format) + " cannot be used with --listen (it serves prom)",
               program);
  }
  for (const std::string* flag : {&seen.stream, &seen.count, &seen.interval, &seen.output}) {
    if (!flag->empty()) return own(*flag + " cannot be used with --listen", program);
  }
  return Error();
}

// An argument outside the flags. voltrim's messages point to the probe, which knows older
// flags; the probe itself, which reports through the same walk, points to its help.
Error flagError(const std::string& arg, std::string_view program) {
  if (program != kProgramName) return own("unsupported flag " + Quote(arg), program);
  if (arg == "--duration") {
    return Error::New(std::string("--duration is not implemented natively yet; set ") + kEmitVar +
                      "=probe to use the oracle");
  }
  if (arg == "-1" || arg == "--once") {
    return Error::New(arg + " (ANSI frame) is not a native machine-readable mode; set " + kEmitVar +
                      "=probe to use the oracle");
  }
  return Error::New("unsupported flag " + Quote(arg) + "; set " + kEmitVar +
                    "=probe to use the oracle for legacy flags");
}

// Matches --NAME VALUE and --NAME=VALUE, stepping i past a separate value. *value is the
// value, or nullopt when the flag is the last argument.
bool valueFlag(const std::vector<std::string>& args, size_t& i, std::string_view name,
               std::optional<std::string>* value) {
  const std::string& arg = args[i];
  if (arg == name) {
    *value = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Walks the arguments; the first bad one ends the walk with its error.
Error walkFlags(const std::vector<std::string>& args, EmitOptions& opts, bool& plain,
                RecordFlags& seen, std::string_view program) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    const bool has_next = i + 1 < args.size();
    std::optional<std::string> value;
    if (arg == "--plain") {
      plain = true;
    } else if (arg == "--stream") {
      opts.Stream = true;
      seen.stream = arg;
    } else if (valueFlag(args, i, "--format", &value)) {
      if (!value) return Error::New("--format requires a value");
      if (Error e = setFormat(opts, *value)) return e;
      seen.format = *value;
    } else if (valueFlag(args, i, "--output", &value)) {
      if (!value) return own("--output requires a value", program);
      if (Error e = setOutput(opts, *value, program)) return e;
      seen.output = "--output";
    } else if (valueFlag(args, i, "--listen", &value)) {
      if (!value) return own("--listen requires a value ([HOST]:PORT)", program);
      if (Error e = setListen(opts, *value, program)) return e;
    } else if (valueFlag(args, i, "--web-config", &value)) {
      if (!value) return own("--web-config requires a value", program);
      if (Error e = setWebConfig(opts, *value, program)) return e;
    } else if (valueFlag(args, i, "--process-labels", &value)) {
      if (!value) return own("--process-labels requires a value", program);
      if (Error e = setProcessLabels(opts, *value, program)) return e;
    } else if (arg == "--count") {
      if (!has_next) return Error::New("--count requires a value");
      const std::string& v = args[++i];
      int64_t n;
      if (!base::ParseInt64(v, &n) || n <= 0) {
        return Error::New("invalid --count value " + Quote(v) + " (must be > 0)");
      }
      opts.Count = n;
      seen.count = arg;
    } else if (arg == "-i" || arg == "--interval") {
      if (!has_next) return Error::New(arg + " requires a value (ms)");
      const std::string& v = args[++i];
      int64_t ms;
      // A count of milliseconds whose nanoseconds overflow 64 bits is refused like any
      // other unreadable interval.
      if (!base::ParseInt64(v, &ms) || ms <= 0 || ms > kMaxIntervalMS) {
        return Error::New("invalid interval " + Quote(v));
      }
      opts.Interval = std::chrono::nanoseconds(ms * 1'000'000);
      seen.interval = arg;
    } else {
      return flagError(arg, program);
    }
  }
  return Error();
}

}  // namespace

std::pair<EmitOptions, Error> ParseEmit(const std::vector<std::string>& args,
                                        std::string_view program) {
  EmitOptions opts;
  bool plain = false;
  RecordFlags seen;
  if (Error e = walkFlags(args, opts, plain, seen, program)) return {opts, e};
  if (!opts.Listen.empty()) {
    // An exporter needs no --plain: it serves the exposition, and nothing else.
    if (Error e = checkListen(seen, program)) return {opts, e};
    opts.Format = "prom";
    return {opts, Error()};
  }
  if (!opts.WebConfig.empty()) return {opts, own("--web-config requires --listen", program)};
  if (!opts.ProcessLabels.empty()) {
    return {opts, own("--process-labels requires --listen", program)};
  }
  if (!plain) return {opts, Error::New("machine-readable output requires --plain")};
  if (!seen.count.empty() && !opts.Stream) {
    return {opts, Error::New("--count requires --plain --stream")};
  }
  return {opts, Error()};
}

HelpOrVersion IsHelpOrVersion(const std::vector<std::string>& args) {
  HelpOrVersion r;
  for (const auto& a : args) {
    if (a == "-h" || a == "-help" || a == "--help") r.help = true;
    if (a == "-version" || a == "--version") r.version = true;
  }
  return r;
}

}  // namespace voltrim::cli
