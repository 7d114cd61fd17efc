#include "cli/emit.h"

#include <chrono>
#include <cstdint>

#include "base/text.h"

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

namespace {

constexpr int64_t kMaxIntervalMS = INT64_MAX / 1'000'000;

Error setOutput(EmitOptions& opts, const std::string& value) {
  if (value.empty()) return Error::New("invalid --output value \"\" (must be a file path)");
  opts.Output = value;
  return Error();
}

Error flagError(const std::string& arg) {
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

}  // namespace

std::pair<EmitOptions, Error> ParseEmit(const std::vector<std::string>& args) {
  EmitOptions opts;
  bool plain = false, count_given = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    const bool has_next = i + 1 < args.size();
    if (arg == "--plain") {
      plain = true;
    } else if (arg == "--stream") {
      opts.Stream = true;
    } else if (arg == "--format") {
      if (!has_next) return {opts, Error::New("--format requires a value")};
      if (Error e = setFormat(opts, args[++i])) return {opts, e};
    } else if (arg.size() >= 9 && arg.starts_with("--format=")) {
      if (Error e = setFormat(opts, arg.substr(9))) return {opts, e};
    } else if (arg == "--output") {
      if (!has_next) return {opts, Error::New("--output requires a value")};
      if (Error e = setOutput(opts, args[++i])) return {opts, e};
    } else if (arg.starts_with("--output=")) {
      if (Error e = setOutput(opts, arg.substr(9))) return {opts, e};
    } else if (arg == "--count") {
      if (!has_next) return {opts, Error::New("--count requires a value")};
      const std::string& v = args[++i];
      int64_t n;
      if (!base::ParseInt64(v, &n) || n <= 0) {
        return {opts, Error::New("invalid --count value " + Quote(v) + " (must be > 0)")};
      }
      opts.Count = n;
      count_given = true;
    } else if (arg == "-i" || arg == "--interval") {
      if (!has_next) return {opts, Error::New(arg + " requires a value (ms)")};
      const std::string& v = args[++i];
      int64_t ms;
      // A count of milliseconds whose nanoseconds overflow 64 bits is refused like any
      // other unreadable interval.
      if (!base::ParseInt64(v, &ms) || ms <= 0 || ms > kMaxIntervalMS) {
        return {opts, Error::New("invalid interval " + Quote(v))};
      }
      opts.Interval = std::chrono::nanoseconds(ms * 1'000'000);
    } else {
      return {opts, flagError(arg)};
    }
  }
  if (!plain) return {opts, Error::New("machine-readable output requires --plain")};
  if (count_given && !opts.Stream) return {opts, Error::New("--count requires --plain --stream")};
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
