// --output: each record replaces the file whole; a failure or a forced stop leaves the previous
// file and no temporary file.
#include "emit/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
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

TEST(OutputFile, EachRecordReplacesTheFileWhole) {
  fixtures::TempDir dir;
  const std::string path = dir / "voltrim.prom";
  writeFile(path, "previous\n");
  ::chmod(path.c_str(), 0600);
  OutputFile f(path);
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
  const std::vector<Case> cases = {
      {"sync", dir / "voltrim.prom", failing_sync,
       q(dir / "voltrim.prom") + ": Input/output error"},
      {"a directory", dir / "a-directory", {}, q(dir / "a-directory") + ": not a regular file"},
      {"a FIFO", dir / "a-fifo", {}, q(dir / "a-fifo") + ": not a regular file"},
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
    EXPECT_EQ(namesIn(dir.Path()),
              (std::vector<std::string>{"a-directory", "a-fifo", "voltrim.prom"}));
    EXPECT_EQ(namesIn(dir / "a-directory"), std::vector<std::string>{"inside"});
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
  EXPECT_TRUE(last.starts_with("{\"sample\":3,")) << last;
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
    PrepareOutput();
    OutputFile f(path, stopped_twice);
    RecordGuard whole_record;
    writeRecord(f, "new\n");
  };
  EXPECT_EXIT(writeStopped(), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(readFile(path), "previous\n");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"voltrim.prom"});
}

}  // namespace
}  // namespace voltrim::emit
