// voltrim-probe: the separately built oracle. It writes voltrim's plain records from the
// native collector, a simulated fleet or a replayed capture.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "args.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/env.h"
#include "base/writer.h"
#include "cli/emit.h"
#include "cli/usage.h"
#include "emit/emit.h"
#include "source.h"
#include "usage.h"

namespace {

using namespace voltrim;

int fail(int status, const base::Error& err) {
  base::FdWriter(STDERR_FILENO)
      .Write(std::string(oracle::kProgramName) + ": " + err.Message() + "\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away ends a stream, as for any filter, even if our parent ignored it.
  std::signal(SIGPIPE, SIG_DFL);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::FdWriter out(STDOUT_FILENO);
  const auto hv = cli::IsHelpOrVersion(args);
  if (hv.version) {
    out.Write(std::string(oracle::kProgramName) + " " + cli::kVersion + "\n");
    return 0;
  }
  if (hv.help) {
    out.Write(oracle::kUsage);
    return 0;
  }
  auto [opts, arg_err] = oracle::ParseProbeArgs(args);
  if (arg_err) return fail(2, arg_err);
  auto [source, source_err] = oracle::OpenSource(base::Getenv, base::WallNowMS);
  if (source_err) return fail(1, source_err);

  const auto bg = base::Context::Background();
  auto [ctx, cancel] = opts.Duration.count() > 0 ? base::Context::WithTimeout(bg, opts.Duration)
                                                 : base::Context::WithCancel(bg);
  // --duration ends the pauses; a collection under way is never cut short by it, so the last
  // record is as complete as every other. (An init-capture: clang 14 cannot capture a
  // structured binding by name.)
  auto collect = [&source = source](const base::Context&) {
    return source.Collect(base::Context::Background());
  };
  auto [code, run_err] = emit::Run(ctx, out, collect, opts.Emit);
  cancel();
  if (run_err) return fail(1, run_err);
  return code;
}
