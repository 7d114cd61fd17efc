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
#include "probe/net.h"
#include "probe/probe.h"

namespace {

using namespace voltrim;

void writeAll(int fd, const std::string& text) { base::FdWriter(fd).Write(text); }

[[noreturn]] void fail(const base::Error& err, int status) {
  writeAll(STDERR_FILENO, std::string(cli::kProgramName) + ": " + err.Message() + "\n");
  std::exit(status);
}

// The network modes run in voltrim-net, which alone loads their libraries; their flags are
// checked here first, so a mistake in them is told without starting it.
[[noreturn]] void runNet(const std::vector<std::string>& args) {
  fail(probe::ExecNet(cli::kProgramName, args), 1);
}

[[noreturn]] void runNative(const std::vector<std::string>& args) {
  auto [options, perr] = cli::ParseEmit(args);
  if (perr) fail(perr, 2);
  if (!options.Listen.empty()) runNet(args);
  // Before the collector opens anything: a closed stdout must stay closed, a vanished reader
  // ends the stream, and a stop never cuts a record in half.
  if (base::Error err = emit::PrepareOutput()) fail(err, 1);
  auto [nc, nerr] = collect::NewNative();
  if (nerr) fail(nerr, 1);
  auto collect = [&nc = nc](const base::Context& ctx) { return nc->Collect(ctx); };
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
  if (cli::WantsRemote(args)) {
    if (base::Error perr = cli::ParseRemote(args).second) fail(perr, 2);
    runNet(args);
  }
  auto [mode, merr] = cli::EmitMode(base::Getenv);
  if (merr) fail(merr, 2);
  if (mode == "native") runNative(args);
  runProbe(args);
}
