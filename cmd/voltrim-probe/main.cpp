// voltrim-probe: the separately built probe. It writes voltrim's plain records from the
// native collector, a simulated fleet or a replayed capture.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/env.h"
#include "base/writer.h"
#include "cli/emit.h"
#include "cli/usage.h"
#include "emit/emit.h"
#include "emit/output_guard.h"
#include "frontend/app.h"
#include "frontend/exit.h"
#include "frontend/source.h"
#include "probe/net.h"
#include "probe/probe.h"
#include "probe_program/args.h"
#include "probe_program/source.h"
#include "probe_program/usage.h"
#include "term/runtime/terminal.h"

namespace {

using namespace voltrim;

int fail(int status, const base::Error& err) {
  base::FdWriter(STDERR_FILENO).Write(std::string(probe::kProbeName) + ": " + err.Message() + "\n");
  return status;
}

// The dashboard in this process, on the probe's own source: the full records of the
// simulated fleet or a capture, not the reduced ones a v2 text carries.
int dashboard() {
  auto [source, err] = probe_program::OpenSourceAndTell();
  if (err) return fail(1, err);
  frontend::ExitAfterDashboard(
      probe::kProbeName,
      frontend::RunWith(std::move(source.Collector), frontend::sourceWords(source.Choice)));
}

// One frame at the terminal's size (80 x 24 when there is none), for screenshots and reports.
int once(base::Writer& out) {
  if (base::Error term_err = frontend::CheckTerminal(base::Getenv)) return fail(1, term_err);
  auto [source, err] = probe_program::OpenSourceAndTell();
  if (err) return fail(1, err);
  std::shared_ptr<collect::Collector> coll = std::move(source.Collector);
  if (source.Name == "native") {
    // Power and load are rates: the first collection of this machine only primes them.
    coll->Collect(base::Context::Background());
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  term::Size size = term::SizeOf(STDOUT_FILENO);
  if (size.Width < 1 || size.Height < 1) size = {80, 24};
  out.Write(frontend::Once(coll, size.Width, size.Height, frontend::sourceWords(source.Choice)));
  return 0;
}

// --duration counts its records (ParseProbeArgs); this deadline, one interval later, only
// ends a stream whose collections are slower than its interval.
std::chrono::nanoseconds durationLimit(const probe_program::ProbeOptions& opts) {
  const std::chrono::nanoseconds d = opts.Duration;
  const std::chrono::nanoseconds room = std::chrono::nanoseconds::max() - d;
  return opts.Emit.Interval < room ? d + opts.Emit.Interval : std::chrono::nanoseconds::max();
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away ends a stream, as for any filter, even if our parent ignored it.
  std::signal(SIGPIPE, SIG_DFL);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::FdWriter out(STDOUT_FILENO);
  const auto hv = cli::IsHelpOrVersion(args);
  if (hv.version) {
    out.Write(std::string(probe::kProbeName) + " " + cli::kVersion + "\n");
    return 0;
  }
  if (hv.help) {
    out.Write(probe_program::kUsage);
    return 0;
  }
  if (args.empty()) return dashboard();
  if (args.size() == 1 && (args[0] == "--once" || args[0] == "-1")) return once(out);
  // A closed stdout stays an error; stops wait for the record under way.
  if (base::Error err = emit::PrepareOutput()) return fail(1, err);
  auto [opts, arg_err] = probe_program::ParseProbeArgs(args);
  if (arg_err) return fail(2, arg_err);
  // The exporter is voltrim-net's, which alone loads its libraries; it opens the source.
  if (!opts.Emit.Listen.empty()) return fail(1, probe::ExecNet(probe::kProbeName, args));
  auto [source, source_err] = probe_program::OpenSourceAndTell();
  if (source_err) return fail(1, source_err);

  const auto bg = base::Context::Background();
  auto [ctx, cancel] = opts.Duration.count() > 0
                           ? base::Context::WithTimeout(bg, durationLimit(opts))
                           : base::Context::WithCancel(bg);
  // The deadline ends the pauses; a collection under way is never cut short by it, so the
  // last record is as complete as every other. (An init-capture: clang 14 cannot capture a
  // structured binding by name.)
  auto collect = [&source = source](const base::Context&) {
    return source.Collector->Collect(base::Context::Background());
  };
  auto [code, run_err] = emit::Run(ctx, out, collect, opts.Emit);
  cancel();
  if (run_err) return fail(1, run_err);
  return code;
}
