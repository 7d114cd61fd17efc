// voltrim-net: the network modes of voltrim and voltrim-probe, the exporter (--listen) and
// the Prometheus client (--prometheus). The two programs check the flags and replace
// themselves with it as `voltrim-net PROGRAM ARGS...`; it reads ARGS by PROGRAM's rules and
// speaks in PROGRAM's name, so that what the user sees is that program, as before.
#include <malloc.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/writer.h"
#include "cli/emit.h"
#include "cli/remote.h"
#include "cli/usage.h"
#include "collect/native.h"
#include "emit/emit.h"
#include "emit/output_guard.h"
#include "frontend/app.h"
#include "frontend/exit.h"
#include "net_program/prometheus_source.h"
#include "probe/net.h"
#include "probe/probe.h"
#include "probe_program/args.h"
#include "probe_program/source.h"
#include "remote/client.h"
#include "serve/serve.h"

namespace {

using namespace voltrim;
using base::Error;

int fail(std::string_view program, int status, const Error& err) {
  base::FdWriter(STDERR_FILENO).Write(std::string(program) + ": " + err.Message() + "\n");
  return status;
}

// A command line the programs never hand over.
Error notNetwork() {
  return Error::New(std::string(probe::kNetName) +
                    " runs only the network modes (--listen, --prometheus)");
}

// The exporter, until a stop signal.
int serveExposition(std::string_view program, const cli::EmitOptions& o,
                    const emit::CollectFunc& collect) {
  const serve::Options serving{std::string(program), cli::kVersion, o.Listen, o.WebConfig,
                               o.ProcessLabels};
  if (Error err = serve::Run(serving, collect)) return fail(program, 1, err);
  return 0;
}

// The dashboard of a Prometheus server's fleet. The flags are read and checked, and the client
// is made (its credentials read), before the terminal is taken: a mistake in them is one line.
int remoteDashboard(const std::vector<std::string>& args) {
  auto [options, perr] = cli::ParseRemote(args);
  if (perr) return fail(cli::kProgramName, 2, perr);
  auto [client, err] = remote::Client::Open(options);
  if (err) return fail(cli::kProgramName, 2, err);
  std::string words = net_program::SourceWords(client->URL(), options.Match);
  // Refreshes and histories parse megabytes of answers on the dashboard's worker threads, and
  // each thread would keep a malloc arena of its own holding a fleet's worth of freed memory:
  // one arena for all keeps the program over a large fleet about 1.4 MiB smaller.
  mallopt(M_ARENA_MAX, 1);
  frontend::ExitAfterDashboard(
      cli::kProgramName,
      frontend::RunFleet(net_program::PrometheusSource(std::move(client)), std::move(words)));
}

// voltrim's command line: a Prometheus server's fleet, or the exporter of this machine.
int voltrimNet(const std::vector<std::string>& args) {
  if (cli::WantsRemote(args)) return remoteDashboard(args);
  auto [options, perr] = cli::ParseEmit(args);
  if (perr) return fail(cli::kProgramName, 2, perr);
  if (options.Listen.empty()) return fail(cli::kProgramName, 2, notNetwork());
  // Before the collector opens anything: a closed stdout must stay closed.
  if (Error err = emit::PrepareOutput()) return fail(cli::kProgramName, 1, err);
  auto [nc, nerr] = collect::NewNative();
  if (nerr) return fail(cli::kProgramName, 1, nerr);
  return serveExposition(cli::kProgramName, options,
                         [&nc = nc](const base::Context& ctx) { return nc->Collect(ctx); });
}

// voltrim-probe's command line: the exporter of the probe's source.
int probeNet(const std::vector<std::string>& args) {
  // As the probe prepares before it reads its flags.
  if (Error err = emit::PrepareOutput()) return fail(probe::kProbeName, 1, err);
  auto [opts, arg_err] = probe_program::ParseProbeArgs(args);
  if (arg_err) return fail(probe::kProbeName, 2, arg_err);
  if (opts.Emit.Listen.empty()) return fail(probe::kProbeName, 2, notNetwork());
  auto [source, err] = probe_program::OpenSourceAndTell();
  if (err) return fail(probe::kProbeName, 1, err);
  // (An init-capture: clang 14 cannot capture a structured binding by name.)
  return serveExposition(
      probe::kProbeName, opts.Emit,
      [&source = source](const base::Context& ctx) { return source.Collector->Collect(ctx); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "";
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
  if (program == cli::kProgramName) return voltrimNet(args);
  if (program == probe::kProbeName) return probeNet(args);
  return fail(probe::kNetName, 2,
              Error::New("a part of voltrim, started by voltrim and voltrim-probe for --listen "
                         "and --prometheus: run those instead"));
}
