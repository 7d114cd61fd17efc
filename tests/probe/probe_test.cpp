/*
 * Tests for finding and starting the probe. Resolve and ResolveNet run on a Resolver whose
 * environment, own directory and PATH lookup come from maps, while its Stat check looks at real
 * files in temporary directories. lookPath is run against the real PATH and working directory. Run
 * is tested on shell scripts: exit codes, signal deaths, start failures, passing stop signals on
 * to the child's own process group, and removing that group. Tests that change PATH or the working
 * directory set them back before their checks or once their loop ends.
 */
#include "probe/probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/env.h"
#include "base/path.h"
#include "fixtures/processes.h"
#include "fixtures/temp_dir.h"
#include "fixtures/wait.h"
#include "probe/net.h"

namespace voltrim::probe {
namespace {

namespace fs = std::filesystem;

// Expected whenever neither the override, the program's directory nor PATH gives an executable.
// The table uses it, and so does the default-constructed Resolver at the end of OrderAndOverride.
const char* kNotFound =
    "voltrim-probe not found (looked at VOLTRIM_PROBE_CMD, alongside the executable, and on "
    "PATH; set VOLTRIM_PROBE_CMD to override)";

// A temporary directory that scripts with a given mode are written into.
class TempDir {
 public:
  const std::string& path() const { return dir_.Path(); }
  // Writes the body and then sets the exact mode with chmod, so the umask cannot change the
  // permission bits a case relies on. Returns the full path.
  std::string file(const std::string& name, const std::string& body, int mode) const {
    std::string p = dir_ / name;
    std::ofstream(p) << body;
    ::chmod(p.c_str(), mode);
    return p;
  }

 private:
  fixtures::TempDir dir_;
};

// Getenv gives an empty string for a missing key, so an unset variable and an empty one look the
// same. Stat stays the real statExecutable, so self_dir cases depend on the files the test
// creates. LookPath fails for any name that is not a key of on_path.
Resolver fakeResolver(std::map<std::string, std::string> env, std::string self_dir,
                      std::map<std::string, std::string> on_path) {
  Resolver r;
  r.Getenv = [env](const std::string& k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  };
  r.SelfDir = self_dir;
  r.Stat = statExecutable;
  r.LookPath = [on_path](const std::string& name) -> std::pair<std::string, base::Error> {
    auto it = on_path.find(name);
    if (it == on_path.end()) return {"", base::Error::New("not found")};
    return {it->second, base::Error()};
  };
  return r;
}

// The cases fix the order: override, then the program's directory, then PATH. For example, "
// myprobe\n" is trimmed to "myprobe", which as a bare name is looked up and becomes
// "/usr/bin/myprobe". If the lookup fails, the bare name comes back unchanged and with no error. "
// probe --x " is trimmed and then refused for its inner space, and the message quotes the trimmed
// value. An override of only blanks counts as unset.
TEST(Resolve, OrderAndOverride) {
  TempDir dir;
  dir.file("voltrim-probe", "#!/bin/sh\n", 0755);
  TempDir plain;
  plain.file("voltrim-probe", "not executable", 0644);
  TempDir with_dir;
  fs::create_directory(with_dir.path() + "/voltrim-probe");

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string self_dir;
    std::map<std::string, std::string> on_path;
    std::string want;
    std::string err;
  } cases[] = {
      {"override path is returned unchecked",
       {{"VOLTRIM_PROBE_CMD", "/opt/x/voltrim-probe"}},
       dir.path(),
       {},
       "/opt/x/voltrim-probe",
       ""},
      {"override bare name found on PATH",
       {{"VOLTRIM_PROBE_CMD", " myprobe\n"}},
       "",
       {{"myprobe", "/usr/bin/myprobe"}},
       "/usr/bin/myprobe",
       ""},
      {"override bare name not on PATH", {{"VOLTRIM_PROBE_CMD", "myprobe"}}, "", {}, "myprobe", ""},
      {"override with an argument",
       {{"VOLTRIM_PROBE_CMD", " probe --x "}},
       dir.path(),
       {},
       "",
       R"(VOLTRIM_PROBE_CMD="probe --x" must be a single executable (no spaces or shell strings))"},
      {"override with a tab",
       {{"VOLTRIM_PROBE_CMD", "a\tb"}},
       "",
       {},
       "",
       R"(VOLTRIM_PROBE_CMD="a\tb" must be a single executable (no spaces or shell strings))"},
      {"blank override is unset",
       {{"VOLTRIM_PROBE_CMD", " \t "}},
       dir.path(),
       {},
       dir.path() + "/voltrim-probe",
       ""},
      {"next to the program before PATH",
       {},
       dir.path() + "/",
       {{"voltrim-probe", "/usr/bin/voltrim-probe"}},
       dir.path() + "/voltrim-probe",
       ""},
      {"non-executable file skipped",
       {},
       plain.path(),
       {{"voltrim-probe", "/usr/bin/voltrim-probe"}},
       "/usr/bin/voltrim-probe",
       ""},
      {"directory skipped", {}, with_dir.path(), {}, "", kNotFound},
      {"nothing anywhere", {}, "", {}, "", kNotFound},
  };
  for (const auto& c : cases) {
    auto [path, err] = fakeResolver(c.env, c.self_dir, c.on_path).Resolve();
    EXPECT_EQ(err.Message(), c.err) << c.name;
    EXPECT_EQ(path, c.want) << c.name;
  }
  // A Resolver with its default members is expected to find nothing in this environment.
  auto [path, err] = Resolver{}.Resolve();
  EXPECT_EQ(err.Message(), kNotFound);
}

// A 0644 file and a directory both get "is not executable". A missing path only has to give some
// error, and mode 0100 (owner execute only) is enough to pass.
TEST(StatExecutable, Messages) {
  TempDir dir;
  std::string f = dir.file("f", "", 0644);
  EXPECT_EQ(statExecutable(f).Message(), "\"" + f + "\" is not executable");
  EXPECT_EQ(statExecutable(dir.path()).Message(), "\"" + dir.path() + "\" is not executable");
  EXPECT_TRUE(statExecutable(dir.path() + "/missing"));
  EXPECT_FALSE(statExecutable(dir.file("g", "", 0100)));
}

// voltrim-net is the program's own or nothing: beside it, then in the installed tree's private
// directory, and never where the probe may also be found (its variable, PATH, the current
// directory), even when one of those holds a voltrim-net.
TEST(ResolveNet, BesideTheProgramThenInstalledNeverElsewhere) {
  TempDir tree;
  // Builds root/bin and the private directory kNetDirFromBin under it. It can place a voltrim-net
  // beside the program with beside_mode, one in the private directory, or both. It returns the bin
  // directory, which serves as self_dir.
  auto install = [&tree](const std::string& root, bool beside, int beside_mode, bool libexec) {
    fs::create_directories(tree.path() + "/" + root + "/bin");
    const std::string net_dir = root + "/bin/" + kNetDirFromBin;
    fs::create_directories(tree.path() + "/" + net_dir);
    if (beside) tree.file(root + "/bin/voltrim-net", "#!/bin/sh\n", beside_mode);
    if (libexec) tree.file(net_dir + "/voltrim-net", "#!/bin/sh\n", 0755);
    return tree.path() + "/" + root + "/bin";
  };
  const std::string both = install("both", true, 0755, true);
  const std::string installed = install("installed", false, 0, true);
  const std::string not_executable = install("plain", true, 0644, true);
  const std::string none = install("none", false, 0, false);
  const std::string none_installed = base::JoinPath(none, kNetDirFromBin, "voltrim-net");
  // Decoy: the same file is also given as the probe override and as the fake PATH's answer. It is
  // also what the current directory holds once the test changes into tree.
  tree.file("voltrim-net", "#!/bin/sh\n", 0755);  // in the current directory below

  struct {
    std::string self_dir, want, err;
  } cases[] = {
      {both, both + "/voltrim-net", ""},
      {installed, base::JoinPath(installed, kNetDirFromBin, "voltrim-net"), ""},
      {not_executable, base::JoinPath(not_executable, kNetDirFromBin, "voltrim-net"), ""},
      {none, "",
       "voltrim-net not found (looked at \"" + none + "/voltrim-net\" and \"" + none_installed +
           "\")"},
      {"", "", "voltrim-net not found (the program's own directory is unknown)"},
  };
  // Running from tree makes a lookup in the current directory able to see the decoy, so the
  // expected paths show that no such lookup happens.
  auto old_cwd = fs::current_path();
  fs::current_path(tree.path());
  for (const auto& c : cases) {
    Resolver r = fakeResolver({{"VOLTRIM_PROBE_CMD", tree.path() + "/voltrim-net"}}, c.self_dir,
                              {{"voltrim-net", tree.path() + "/voltrim-net"}});
    auto [path, err] = ResolveNet(r);
    EXPECT_EQ(path, c.want) << c.self_dir;
    EXPECT_EQ(err.Message(), c.err) << c.self_dir;
  }
  fs::current_path(old_cwd);
}

// ":.:bin" holds an empty entry, "." and a relative entry, and each of them would reach the
// voltrim-probe in the working directory. All are skipped, so the lookup fails. In
// "/nonexistent:dir" the missing directory is passed over and the second entry matches.
TEST(LookPath, SearchesOnlyAbsoluteDirectories) {
  TempDir dir;
  dir.file("voltrim-probe", "#!/bin/sh\n", 0755);
  const std::string old_path = base::Getenv("PATH");
  auto old_cwd = fs::current_path();
  fs::current_path(dir.path());
  ::setenv("PATH", ":.:bin", 1);
  auto [relative, rel_err] = lookPath("voltrim-probe");
  ::setenv("PATH", ("/nonexistent:" + dir.path()).c_str(), 1);
  auto [absolute, abs_err] = lookPath("voltrim-probe");
  ::setenv("PATH", old_path.c_str(), 1);
  fs::current_path(old_cwd);
  EXPECT_EQ(rel_err.Message(), "exec: \"voltrim-probe\": executable file not found in $PATH");
  EXPECT_FALSE(abs_err);
  EXPECT_EQ(absolute, dir.path() + "/voltrim-probe");
}

TEST(Run, ExitStatusSignalAndStartFailure) {
  TempDir dir;
  // Captures the child's stdout. It is closed after Run so the file can be read back complete.
  int out = ::open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  // Prints $0 and each argument in brackets. The expected line shows that argv[0] is the script
  // path and that an empty argument and one with a space arrive intact.
  std::string script = dir.file("p",
                                "#!/bin/sh\n"
                                "for a in \"$0\" \"$@\"; do printf '[%s]' \"$a\"; done\n"
                                "echo; exit 3\n",
                                0755);
  auto [code, err] = probe::Run(script, {"--plain", "", "a b"}, STDIN_FILENO, out, STDERR_FILENO);
  ::close(out);
  EXPECT_FALSE(err);
  EXPECT_EQ(code, 3);
  std::ifstream in(dir.path() + "/out");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[" + script + "][--plain][][a b]");

  std::string killer = dir.file("k", "#!/bin/sh\nkill -TERM $$\n", 0755);
  // A child that dies from a signal is reported as -1 with no error. A child that cannot start is
  // reported as 1 with an error that keeps errno.
  auto [kcode, kerr] = probe::Run(killer, {}, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  EXPECT_FALSE(kerr);
  EXPECT_EQ(kcode, -1);

  std::string missing = dir.path() + "/missing";
  auto [mcode, merr] = probe::Run(missing, {}, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(mcode, 1);
  EXPECT_EQ(merr.Message(), "running \"" + missing + "\": No such file or directory");
  EXPECT_EQ(merr.Errno(), ENOENT);
}

// A bare name the resolver could not find is not searched for again when it is started: not
// in a relative PATH entry, not in the current directory.
TEST(Run, BareNameIsNotLookedUpAgain) {
  TempDir dir;
  const std::string marker = dir.path() + "/ran";
  const std::string body = "#!/bin/sh\ntouch '" + marker + "'\n";
  // Both copies touch the marker, so its absence proves that neither the copy in the current
  // directory nor the one under the relative "rel" entry was started.
  dir.file("fakeprobe", body, 0755);
  fs::create_directory(dir.path() + "/rel");
  dir.file("rel/fakeprobe", body, 0755);
  const std::string old_path = base::Getenv("PATH");
  auto old_cwd = fs::current_path();
  fs::current_path(dir.path());
  ::setenv("PATH", "rel::.:/usr/bin:/bin", 1);
  auto [code, err] = probe::Run("fakeprobe", {}, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  ::setenv("PATH", old_path.c_str(), 1);
  fs::current_path(old_cwd);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.Message(), "running \"fakeprobe\": No such file or directory");
  EXPECT_FALSE(fs::exists(marker));
}

// Sends sig to this process once the child has written its pid, from a thread that blocks the
// forwarded signals, so that only the waiting thread can take it.
std::thread signalWhenStarted(const std::string& pidfile, int sig) {
  // The mask is set in the calling thread before the thread starts, so the new thread inherits
  // these signals blocked. The caller's mask is then restored. The kill targets the whole process,
  // so it is delivered to a thread that does not block it: the one waiting in Run.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::thread t([pidfile, sig] {
    // A non-empty pidfile means the child is running and has written its pid, so the signal cannot
    // arrive before Run has a child to forward it to.
    EXPECT_TRUE(fixtures::WaitUntil([&] { return fs::file_size(pidfile) > 0; }));
    ::kill(::getpid(), sig);
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

// Gives 0 when the file holds no number, which the caller's ASSERT_GT rejects.
pid_t readPid(const std::string& pidfile) {
  pid_t pid = 0;
  std::ifstream(pidfile) >> pid;
  return pid;
}

// The child runs in a process group of its own, so a stop request reaches it only through us:
// passed on to its group, then 2 s for it to end before the group is killed. Afterwards no
// process of the group is left, even when the child did not exec its last command.
TEST(Run, StopSignalsArePassedToTheChildsGroup) {
  TempDir dir;
  const std::string pidfile = dir.file("pid", "", 0644);
  struct {
    const char* script;
    int sig;
    int want;
  } cases[] = {
      {"echo $$ > \"$1\"; exec sleep 30\n", SIGTERM, -1},
      {"echo $$ > \"$1\"; exec sleep 30\n", SIGHUP, -1},
      {"echo $$ > \"$1\"; sleep 4242\n", SIGINT, -1},
      {"echo $$ > \"$1\"; sleep 4242\n", SIGQUIT, -1},
      // One turns the request into its own exit status.
      {"trap 'exit 7' TERM; echo $$ > \"$1\"; while :; do sleep 0.05; done\n", SIGTERM, 7},
      // One ignores every request: its group is killed after the grace time.
      {"trap '' TERM HUP INT; echo $$ > \"$1\"; sleep 4242\n", SIGTERM, -1},
      {"trap '' TERM HUP INT; echo $$ > \"$1\"; sleep 4242\n", SIGINT, -1},
  };
  for (const auto& c : cases) {
    // Empties the pidfile so the sender does not see the previous case's pid and signal too early.
    std::ofstream(pidfile, std::ios::trunc).flush();
    const std::string script = dir.file("child", std::string("#!/bin/sh\n") + c.script, 0755);
    std::thread sender = signalWhenStarted(pidfile, c.sig);
    auto [code, err] = probe::Run(script, {pidfile}, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    // Joined before the checks, so the sender is done before the pid is read.
    sender.join();
    EXPECT_FALSE(err);
    EXPECT_EQ(code, c.want) << c.script << " " << c.sig;
    const pid_t child = readPid(pidfile);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(fixtures::GroupGone(child)) << c.script << " " << c.sig;
  }
  // Afterwards each signal is handled as it was before the call.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT}) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
}

// A child that ends on its own: what it left running in its group goes with it.
TEST(Run, NothingOfTheGroupOutlivesTheChild) {
  TempDir dir;
  const std::string pidfile = dir.file("pid", "", 0644);
  // The background sleep is still alive when the shell exits with 4. GroupGone shows that it was
  // ended too.
  const std::string script =
      dir.file("child", "#!/bin/sh\nsleep 4242 >/dev/null &\necho $$ > \"$1\"\nexit 4\n", 0755);
  auto [code, err] = probe::Run(script, {pidfile}, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  EXPECT_FALSE(err);
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(fixtures::GroupGone(readPid(pidfile)));
}

}  // namespace
}  // namespace voltrim::probe
