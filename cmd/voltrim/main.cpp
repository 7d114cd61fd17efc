// voltrim: live telemetry of Intel Arc Pro B70 cards under the xe driver.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/env.h"
#include "base/writer.h"
#include "cli/emit.h"
#include "cli/remote.h"
#include "cli/usage.h"
#include "collect/native.h"
#include "emit/emit.h"
#include "emit/output_guard.h"
#include "frontend/app.h"
#include "frontend/exit.h"
#include "probe/probe.h"
#include "remote/client.h"
#include "serve/serve.h"

namespace {

using namespace voltrim;

void writeAll(int fd, const std::string& text) { base::FdWriter(fd).Write(text); }

[[noreturn]] void fail(const base::Error& err, int status) {
  writeAll(STDERR_FILENO, std::string(cli::kProgramName) + ": " + err.Message() + "\n");
  std::exit(status);
}

[[noreturn]] void runNative(const std::vector<std::string>& args) {
  auto [options, perr] = cli::ParseEmit(args);
  if (perr) fail(perr, 2);
  // Before the collector opens anything: a closed stdout must stay closed, a vanished reader
  // ends the stream, and a stop never cuts a record in half.
  if (base::Error err = emit::PrepareOutput()) fail(err, 1);
  auto nc = collect::NewNative();
  auto collect = [&nc](const base::Context& ctx) { return nc->Collect(ctx); };
  if (!options.Listen.empty()) {
    const serve::Options serving{cli::kProgramName, cli::kVersion, options.Listen,
                                 options.WebConfig};
    if (base::Error err = serve::Run(serving, collect)) fail(err, 1);
    std::exit(0);
  }
  base::FdWriter out(STDOUT_FILENO);
  auto [code, err] = emit::Run(base::Context::Background(), out, collect, options);
  if (err) fail(err, 1);
  std::exit(code);
}

[[noreturn]] void runProbe(const std::vector<std::string>& args) {
  auto [path, rerr] = probe::NewResolver().Resolve();
  if (rerr) fail(rerr, 1);
  auto [code, err] = probe::Run(path, args, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  if (err) fail(err, 1);
  std::exit(code & 0xFF);  // a signal death (-1) reads as 255
}

// The flags are read and checked, and the client is made (its credentials read), so every
// mistake in them is found now; the dashboard that will draw its fleet is still to come.
[[noreturn]] void runRemote(const std::vector<std::string>& args) {
  auto [options, perr] = cli::ParseRemote(args);
  if (perr) fail(perr, 2);
  auto [client, err] = remote::Client::Open(options);
  if (err) fail(err, 2);
  fail(base::Error::New("--prometheus: the dashboard of a Prometheus server's fleet is not "
                        "part of this version yet"),
       1);
}

}  // namespace

int main(int argc, char** argv) {
  // Children are waited for (the probe); a parent that set SIGCHLD to be ignored would have
  // them reaped away before we can read their status.
  std::signal(SIGCHLD, SIG_DFL);
  // A process started without even a program name is treated as one started without arguments.
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);

  auto [help, version] = cli::IsHelpOrVersion(args);
  if (version) {
    writeAll(STDOUT_FILENO, std::string(cli::kProgramName) + " " + cli::kVersion + "\n");
    return 0;
  }
  if (help) {
    writeAll(STDOUT_FILENO, cli::kUsage);
    return 0;
  }
  if (args.empty()) frontend::ExitAfterDashboard(cli::kProgramName, frontend::Run());
  if (cli::WantsRemote(args)) runRemote(args);
  auto [mode, merr] = cli::EmitMode(base::Getenv);
  if (merr) fail(merr, 2);
  if (mode == "native") runNative(args);
  runProbe(args);
}
