#include "emit/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "emit/output_guard.h"

namespace voltrim::emit {

namespace {

// ".NAME.XXXXXX" in the directory of path: the same file system, so the rename is atomic.
std::string tempTemplate(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
}

}  // namespace

OutputFile::OutputFile(std::string path) : OutputFile(std::move(path), Effects{}) {}

OutputFile::OutputFile(std::string path, Effects fx)
    : path_(std::move(path)), template_(tempTemplate(path_)), sync_(std::move(fx.sync)) {}

void OutputFile::Write(std::string_view text) {
  if (!err_) record_.append(text);
}

void OutputFile::EndRecord() {
  if (err_) return;
  // Only a regular file (or nothing yet) is replaced: a rename over /dev/stdout, a FIFO or a
  // socket would take that node away from whoever else uses it.
  struct stat st = {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err_ = base::Error::New(base::Quote(path_) + ": not a regular file");
  } else if (base::Error e = replace()) {
    err_ = base::Error::Wrap(base::Quote(path_) + ": ", e);
  }
  record_.clear();
}

base::Error OutputFile::replace() {
  tmp_ = template_;
  const int fd = ::mkostemp(tmp_.data(), O_CLOEXEC);
  if (fd < 0) return base::Error::FromErrno(errno);
  SetRecordTempFile(tmp_.c_str());  // a death from here on removes it
  base::Error err;
  if (::fchmod(fd, kOutputFileMode) != 0) err = base::Error::FromErrno(errno);
  if (!err) {
    base::FdWriter out(fd);
    out.Write(record_);
    err = out.Err();
  }
  if (!err && sync_(fd) != 0) err = base::Error::FromErrno(errno);
  // Linux releases the descriptor even when close fails; EINTR loses nothing that the sync
  // has not already written.
  if (::close(fd) != 0 && !err && errno != EINTR) err = base::Error::FromErrno(errno);
  if (!err && ::rename(tmp_.c_str(), path_.c_str()) != 0) err = base::Error::FromErrno(errno);
  if (err) ::unlink(tmp_.c_str());
  SetRecordTempFile(nullptr);
  return err;
}

}  // namespace voltrim::emit
