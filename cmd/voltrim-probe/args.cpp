#include "probe_program/args.h"

#include <cstdint>

#include "base/text.h"
#include "cli/emit.h"

namespace voltrim::probe_program {

namespace {

using base::Error;

// Seconds whose nanoseconds still fit in 64 bits.
constexpr int64_t kMaxDurationS = INT64_MAX / 1'000'000'000;

bool takesValue(const std::string& flag) {
  return flag == "--format" || flag == "--count" || flag == "-i" || flag == "--interval" ||
         flag == "--output" || flag == "--listen" || flag == "--web-config" ||
         flag == "--process-labels";
}

// The error the shared flags before a probe-only flag already give, so that the first bad
// argument is the one reported, as in voltrim's own walk.
Error earlierError(const std::vector<std::string>& shared) {
  std::vector<std::string> probe = shared;
  probe.insert(probe.end(), {"--plain", "--stream"});  // silence the checks after the walk
  return cli::ParseEmit(probe).second;
}

Error parseDuration(const std::string& v, std::chrono::seconds* out) {
  int64_t s;
  if (!base::ParseInt64(v, &s) || s <= 0 || s > kMaxDurationS) {
    return Error::New("invalid --duration value " + base::Quote(v) +
                      " (must be a whole number of seconds > 0)");
  }
  *out = std::chrono::seconds(s);
  return Error();
}

}  // namespace

std::pair<ProbeOptions, Error> ParseProbeArgs(const std::vector<std::string>& args) {
  ProbeOptions opts;
  std::vector<std::string> shared;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (takesValue(arg)) {
      shared.push_back(arg);
      if (i + 1 < args.size()) shared.push_back(args[++i]);
    } else if (arg == "--duration") {
      // The shared flags before it are only walked when this one fails (a valid duration
      // leaves their error to the final walk), so the work stays linear in the arguments.
      Error e = i + 1 >= args.size() ? Error::New("--duration requires a value (seconds)")
                                     : parseDuration(args[++i], &opts.Duration);
      if (e) {
        if (Error earlier = earlierError(shared)) return {opts, earlier};
        return {opts, e};
      }
    } else if (arg == "-1" || arg == "--once") {
      if (Error e = earlierError(shared)) return {opts, e};
      return {opts, Error::New(arg + " (one ANSI frame of the dashboard) takes no other "
                                     "arguments; use --plain for machine-readable output")};
    } else {
      shared.push_back(arg);
    }
  }
  if (opts.Duration.count() > 0) {
    // An exporter serves until stopped; the stream --duration implies would only confuse.
    if (!cli::ParseEmit(shared).first.Listen.empty()) {
      return {opts, Error::New("--duration cannot be used with --listen")};
    }
    shared.emplace_back("--stream");
  }
  auto [emit, err] = cli::ParseEmit(shared);
  opts.Emit = emit;
  return {opts, err};
}

}  // namespace voltrim::probe_program
