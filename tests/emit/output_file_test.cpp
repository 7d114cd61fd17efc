// --output: each record replaces the file whole; a failure or a forced stop leaves the previous
// file and no temporary file.
#include "emit/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/unique_fd.h"
#include "emit/emit.h"
#include "emit/output_guard.h"
#include "fixtures/temp_dir.h"

namespace voltrim::emit {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A path as the error messages show it.
std::string q(const std::string& path) { return base::Quote(path); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A record written in pieces, as the writers write it.
void writeRecord(OutputFile& f, const std::string& text) {
  f.Write(text.substr(0, 3));
  f.Write(text.substr(3));
  f.EndRecord();
}

// Where the file system cannot make unnamed files, the temporary file is a named one.
OutputFile::Effects withoutUnnamedFiles() {
  OutputFile::Effects fx;
  fx.openUnnamed = [](const char*) {
    errno = EOPNOTSUPP;
    return -1;
  };
  return fx;
}

TEST(OutputFile, EachRecordReplacesTheFileWhole) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    fixtures::TempDir dir;
    const std::string path = dir / "voltrim.prom";
    writeFile(path, "previous\n");
    ::chmod(path.c_str(), 0600);
    OutputFile f(path, unnamed ? OutputFile::Effects{} : withoutUnnamedFiles());
    f.Write("first ");
    EXPECT_EQ(readFile(path), "previous\n");  // nothing reaches the file before the record ends
    f.Write("record\n");
    f.EndRecord();
    EXPECT_EQ(readFile(path), "first record\n");
    writeRecord(f, "second record\n");
    ASSERT_FALSE(f.Err()) << f.Err().Message();
    EXPECT_EQ(readFile(path), "second record\n");
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"voltrim.prom"});
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kOutputFileMode);  // whatever the file or the umask had
  }
}

// A name as long as a file name may be (255 bytes) still has room for its temporary file,
// whose name is cut from it.
TEST(OutputFile, LongestNameIsWritten) {
  const std::string names[] = {std::string(255, 'a'),
                               std::string(247, 'b') + "\u00e9\u00e9\u00e9.j"};
  for (const bool unnamed : {true, false}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name.substr(0, 1) + (unnamed ? " unnamed" : " named"));
      ASSERT_EQ(name.size(), 255u);
      fixtures::TempDir dir;
      OutputFile f(dir / name, unnamed ? OutputFile::Effects{} : withoutUnnamedFiles());
      writeRecord(f, "{}\n");
      EXPECT_FALSE(f.Err()) << f.Err().Message();
      EXPECT_EQ(readFile(dir / name), "{}\n");
      EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{name});
    }
  }
}

TEST(OutputFile, BareNameIsInTheWorkingDirectory) {
  fixtures::TempDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  OutputFile f("out.json");
  writeRecord(f, "{}\n");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_FALSE(f.Err()) << f.Err().Message();
  EXPECT_EQ(readFile(dir / "out.json"), "{}\n");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"out.json"});
}

// Whichever step fails, the error names the path and the reason, the file keeps what it held,
// no temporary file is left, and later records are dropped.
TEST(OutputFile, FailureKeepsThePreviousFileAndLeavesNoTemporary) {
  fixtures::TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    OutputFile::Effects fx;
    std::string want;
  };
  OutputFile::Effects failing_sync;
  failing_sync.sync = [](int) {
    errno = EIO;
    return -1;
  };
  ::mkdir((dir / "a-directory").c_str(), 0755);
  writeFile(dir / "a-directory/inside", "x");
  ::mkfifo((dir / "a-fifo").c_str(), 0644);
  // Neither a link nor the file it points at is replaced (/dev/stdout is such a link).
  ASSERT_EQ(::symlink("voltrim.prom", (dir / "a-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "a-dangling-link").c_str()), 0);
  const std::vector<Case> cases = {
      {"sync", dir / "voltrim.prom", failing_sync,
       q(dir / "voltrim.prom") + ": Input/output error"},
      {"a directory", dir / "a-directory", {}, q(dir / "a-directory") + ": not a regular file"},
      {"a FIFO", dir / "a-fifo", {}, q(dir / "a-fifo") + ": not a regular file"},
      {"a link", dir / "a-link", {}, q(dir / "a-link") + ": not a regular file"},
      {"a dangling link",
       dir / "a-dangling-link",
       {},
       q(dir / "a-dangling-link") + ": not a regular file"},
      {"no such directory",
       dir / "missing/voltrim.prom",
       {},
       q(dir / "missing/voltrim.prom") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "voltrim.prom", "previous\n");
    OutputFile f(c.path, c.fx);
    writeRecord(f, "new\n");
    EXPECT_EQ(f.Err().Message(), c.want);
    writeRecord(f, "later\n");
    EXPECT_EQ(f.Err().Message(), c.want);
    EXPECT_EQ(readFile(dir / "voltrim.prom"), "previous\n");
    EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"a-dangling-link", "a-directory",
                                                             "a-fifo", "a-link", "voltrim.prom"}));
    EXPECT_EQ(namesIn(dir / "a-directory"), std::vector<std::string>{"inside"});
    struct stat st = {};
    EXPECT_TRUE(::lstat((dir / "a-link").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  }
}

// Through the driver: a stream leaves the last record; a file that cannot be written ends the
// run with the writing-output error after the first record.
TEST(OutputFile, RunReplacesThePathWithEachRecord) {
  fixtures::TempDir dir;
  int calls = 0;
  auto collect = [&calls](const base::Context&) {
    snapshot::Snapshot s;
    s.DeniedPIDs = calls++;
    return std::pair<snapshot::Snapshot, base::Error>(s, {});
  };
  cli::EmitOptions opts;
  opts.Format = "json";
  opts.Stream = true;
  opts.Count = 3;
  opts.Interval = 1ms;
  opts.Output = dir / "out.json";
  base::StringWriter stdout_unused;
  auto [code, err] = emit::Run(base::Context::Background(), stdout_unused, collect, opts);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(stdout_unused.Text(), "");
  const std::string last = readFile(opts.Output);
  EXPECT_TRUE(last.starts_with("{\"version\":1,\"host\":null,\"sample\":3,")) << last;
  EXPECT_TRUE(last.ends_with(",\"denied_pids\":3}\n")) << last;

  opts.Output = dir / "missing/out.json";
  calls = 0;
  std::tie(code, err) = emit::Run(base::Context::Background(), stdout_unused, collect, opts);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.Message(),
            "writing output: " + q(dir / "missing/out.json") + ": No such file or directory");
  EXPECT_EQ(calls, 2);  // the priming collection and the one record's
}

// A stop that cannot wait for the record's end (here a second SIGTERM while the record is
// being flushed) kills the program at once; the temporary file goes with it.
TEST(OutputFileDeathTest, ForcedStopMidRecordLeavesNoTemporary) {
  // Forked, not started again: the child must write into this test's directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  fixtures::TempDir dir;
  const std::string path = dir / "voltrim.prom";
  writeFile(path, "previous\n");
  OutputFile::Effects stopped_twice;
  stopped_twice.sync = [](int) {
    ::raise(SIGTERM);  // waits for the record's end
    ::raise(SIGTERM);  // does not
    return 0;
  };
  auto writeStopped = [&] {
    ASSERT_FALSE(PrepareOutput());
    OutputFile f(path, stopped_twice);
    RecordGuard whole_record;
    writeRecord(f, "new\n");
  };
  EXPECT_EXIT(writeStopped(), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(readFile(path), "previous\n");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"voltrim.prom"});
}

// A writer killed outright (SIGKILL: no handler runs) at any step leaves the previous file,
// and at most a named temporary file that the next writer's first record removes. While
// the file is written it has no name at all, unless the file system cannot do that.
TEST(OutputFileDeathTest, KilledWriterLeavesWhatTheNextOneRemoves) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto killNow = [] { ::raise(SIGKILL); };
  struct Case {
    const char* name;
    bool unnamed;
    bool kill_in_sync;  // else in the rename
    size_t left;        // temporary files left by the kill
  } cases[] = {
      {"unnamed, while written", true, true, 0},
      {"unnamed, named for the rename", true, false, 1},
      {"named, while written", false, true, 1},
      {"named, at the rename", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string path = dir / "voltrim.prom";
    writeFile(path, "previous\n");
    OutputFile::Effects fx = c.unnamed ? OutputFile::Effects{} : withoutUnnamedFiles();
    if (c.kill_in_sync) {
      fx.sync = [&](int) { return killNow(), 0; };
    } else {
      fx.rename = [&](const char*, const char*) { return killNow(), 0; };
    }
    auto writeKilled = [&] {
      OutputFile f(path, fx);
      writeRecord(f, "new\n");
    };
    EXPECT_EXIT(writeKilled(), testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(readFile(path), "previous\n");
    const std::vector<std::string> after_kill = namesIn(dir.Path());
    ASSERT_EQ(after_kill.size(), 1 + c.left);
    if (c.left > 0) {
      EXPECT_TRUE(after_kill[0].starts_with(".voltrim.prom.")) << after_kill[0];
    }

    OutputFile next(path, c.unnamed ? OutputFile::Effects{} : withoutUnnamedFiles());
    writeRecord(next, "next\n");
    EXPECT_FALSE(next.Err()) << next.Err().Message();
    EXPECT_EQ(readFile(path), "next\n");
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"voltrim.prom"});
  }
}

// The sweep takes only a dead writer's files: a temporary file a live writer holds, and
// names that are not this path's temporary files, stay.
TEST(OutputFile, LiveWritersAndOtherFilesAreLeftAlone) {
  fixtures::TempDir dir;
  const std::vector<std::string> others = {".voltrim.prom.bak", ".voltrim.prom.ab-def",
                                           ".other.prom.AbCdEf", "voltrim.prom.AbCdEf"};
  for (const auto& name : others) writeFile(dir / name, "x");
  writeFile(dir / ".voltrim.prom.Live01", "x");
  const base::UniqueFd live(::open((dir / ".voltrim.prom.Live01").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);
  writeFile(dir / ".voltrim.prom.Dead01", "x");

  OutputFile f(dir / "voltrim.prom");
  writeRecord(f, "new\n");
  EXPECT_FALSE(f.Err()) << f.Err().Message();
  std::vector<std::string> want = others;
  want.push_back(".voltrim.prom.Live01");
  want.push_back("voltrim.prom");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir.Path()), want);
}

// A file size limit (ulimit -f) fails the write with EFBIG like any other write error,
// instead of killing the writer with SIGXFSZ and leaving its temporary file.
TEST(OutputFileDeathTest, FileSizeLimitIsAWriteError) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    fixtures::TempDir dir;
    const std::string path = dir / "voltrim.prom";
    writeFile(path, "previous\n");
    auto writeLimited = [&] {
      const struct rlimit limit = {.rlim_cur = 1000, .rlim_max = 1000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ASSERT_FALSE(PrepareOutput());
      OutputFile f(path, unnamed ? OutputFile::Effects{} : withoutUnnamedFiles());
      writeRecord(f, std::string(5000, 'x'));
      std::fprintf(stderr, "%s\n", f.Err().Message().c_str());
      std::exit(0);
    };
    EXPECT_EXIT(writeLimited(), testing::ExitedWithCode(0), "voltrim.prom\": File too large");
    EXPECT_EQ(readFile(path), "previous\n");
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"voltrim.prom"});
  }
}

// A closed standard descriptor that cannot be held (no descriptor left to hold it with):
// writing could then reach a file opened later, so the preparation fails in words. The child
// tells by its exit status whether the words were right, standard error being the one closed.
TEST(OutputFileDeathTest, ClosedDescriptorThatCannotBeHeldIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open pipes to look at memory: with no descriptor left they
  // report valid objects as broken and end the child before it can say anything.
  GTEST_SKIP() << "needs descriptors a sanitized build takes for itself";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto prepare = [] {
    const struct rlimit limit = {.rlim_cur = 2, .rlim_max = 2};
    ::close(STDERR_FILENO);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const base::Error err = PrepareOutput();
    std::exit(err.Message() ==
                      "preparing the output: holding closed descriptor 2 with "
                      "/dev/null: Too many open files"
                  ? 0
                  : 1);
  };
  EXPECT_EXIT(prepare(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace voltrim::emit
