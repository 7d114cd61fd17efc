#include "probe_program/args.h"

#include <cstdint>

#include "base/text.h"
#include "cli/emit.h"
#include "probe/probe.h"

namespace voltrim::probe_program {

namespace {

using base::Error;

// A message of the probe's own flags, with the way to its help.
Error own(const std::string& message) {
  return Error::New(message + cli::HelpHint(probe::kProbeName));
}

std::pair<cli::EmitOptions, Error> parseShared(const std::vector<std::string>& shared) {
  return cli::ParseEmit(shared, probe::kProbeName);
}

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
  probe.emplace_back("--plain");  // silences the check of a mode made after the walk
  auto [opts, err] = parseShared(probe);
  // --count wants --stream, added here only to silence that check: beside --listen it would
  // be refused and reported as if it had been given.
  if (!err || !opts.Listen.empty()) return err;
  probe.emplace_back("--stream");
  return parseShared(probe).second;
}

Error parseDuration(const std::string& v, std::chrono::seconds* out) {
  int64_t s;
  if (!base::ParseInt64(v, &s) || s <= 0 || s > kMaxDurationS) {
    return own("invalid --duration value " + base::Quote(v) +
               " (must be a whole number of seconds > 0)");
  }
  *out = std::chrono::seconds(s);
  return Error();
}

// The records of a duration: one an interval, as many as fit in it, at least one. A
// deadline alone would lose the last one to the time each collection adds to its pause.
int64_t recordsIn(std::chrono::seconds duration, std::chrono::nanoseconds interval) {
  if (interval.count() <= 0) interval = std::chrono::seconds(1);
  const int64_t n = std::chrono::nanoseconds(duration) / interval;
  return n > 0 ? n : 1;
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
      Error e = i + 1 >= args.size() ? own("--duration requires a value (seconds)")
                                     : parseDuration(args[++i], &opts.Duration);
      if (e) {
        if (Error earlier = earlierError(shared)) return {opts, earlier};
        return {opts, e};
      }
    } else if (arg == "-1" || arg == "--once") {
      if (Error e = earlierError(shared)) return {opts, e};
      return {opts, own(arg + " (one ANSI frame of the dashboard) takes no other arguments; use "
                              "--plain for machine-readable output")};
    } else {
      shared.push_back(arg);
    }
  }
  if (opts.Duration.count() > 0) {
    // An exporter serves until stopped; the stream --duration implies would only confuse.
    if (!parseShared(shared).first.Listen.empty()) {
      return {opts, own("--duration cannot be used with --listen")};
    }
    shared.emplace_back("--stream");
  }
  auto [emit, err] = parseShared(shared);
  opts.Emit = emit;
  if (!err && opts.Duration.count() > 0) {
    const int64_t n = recordsIn(opts.Duration, opts.Emit.Interval);
    if (opts.Emit.Count == 0 || n < opts.Emit.Count) opts.Emit.Count = n;
  }
  return {opts, err};
}

}  // namespace voltrim::probe_program
