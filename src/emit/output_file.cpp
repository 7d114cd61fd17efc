#include "emit/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "base/text.h"
#include "base/unique_fd.h"
#include "emit/output_guard.h"

namespace voltrim::emit {

namespace {

// The six characters mkstemp puts in place of XXXXXX; our own names take the same.
constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomChars = 6;
// Names tried for one temporary file before giving up on EEXIST.
constexpr int kNameAttempts = 100;

// The directory of path, with its slash; empty for a bare name.
std::string dirPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".NAME." for the temporary files of path. A NAME so long that the name with its random
// characters would pass the longest file name is cut (at a character boundary of UTF-8):
// the file is still the path's own, as its directory and prefix say.
std::string tempPrefix(const std::string& path) {
  std::string name = path.substr(dirPart(path).size());
  const size_t room = NAME_MAX - 2 - kRandomChars;
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut--;
    name.resize(cut);
  }
  return "." + name + ".";
}

bool isTempOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomChars || !name.starts_with(prefix)) return false;
  return name.substr(prefix.size()).find_first_not_of(kNameChars) == std::string_view::npos;
}

// Six characters for the attempt-th name tried. Should the kernel have no randomness yet,
// the attempt number still makes each name differ from the last.
std::string randomChars(int attempt) {
  unsigned char bytes[kRandomChars] = {};
  [[maybe_unused]] const ssize_t got = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
  bytes[0] = static_cast<unsigned char>(bytes[0] + attempt);
  std::string out;
  for (unsigned char b : bytes) out += kNameChars[b % kNameChars.size()];
  return out;
}

// Whether nobody holds the file named name in dir open with our lock: the writer that made
// it is gone. Checked on the name's own file (not one renamed into its place meanwhile).
bool abandoned(int dfd, const char* name) {
  const base::UniqueFd fd(
      ::openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat held = {}, named = {};
  return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &held) == 0 &&
         S_ISREG(held.st_mode) && ::fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the temporary files of a path that writers killed with them left in dir.
void sweepLeftovers(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (isTempOf(e->d_name, prefix) && abandoned(dfd, e->d_name)) ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// Gives the unnamed file fd the name to, through /proc (any user) or else directly (a
// privileged one); false with errno, EEXIST when the name is taken.
bool linkUnnamed(int fd, const std::string& proc, const std::string& to) {
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

// O_TMPFILE is unknown to this kernel or file system.
bool unnamedUnsupported(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

}  // namespace

int openUnnamedFile(const char* dir) {
  return ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, kOutputFileMode);
}

OutputFile::OutputFile(std::string path) : OutputFile(std::move(path), Effects{}) {}

OutputFile::OutputFile(std::string path, Effects fx)
    : path_(std::move(path)),
      dir_(dirPart(path_).empty() ? "." : dirPart(path_)),
      prefix_(tempPrefix(path_)),
      fx_(std::move(fx)) {}

void OutputFile::Write(std::string_view text) {
  if (!err_) record_.append(text);
}

void OutputFile::EndRecord() {
  if (err_) return;
  // Only a regular file (or nothing yet) is replaced: a rename over /dev/stdout, a FIFO or a
  // socket would take that node away from whoever else uses it, and one over a symbolic link
  // would replace the link and never reach the file it points at.
  struct stat st = {};
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err_ = base::Error::New(base::Quote(path_) + ": not a regular file");
  } else if (base::Error e = replace()) {
    err_ = base::Error::Wrap(base::Quote(path_) + ": ", e);
  }
  record_.clear();
}

base::Error OutputFile::replace() {
  if (!swept_) sweepLeftovers(dir_, prefix_);
  swept_ = true;
  if (unnamed_) {
    bool unsupported = false;
    base::Error err = replaceUnnamed(&unsupported);
    if (!unsupported) return err;
    unnamed_ = false;  // this record and every later one go the named way
  }
  return replaceNamed();
}

base::Error OutputFile::replaceUnnamed(bool* unsupported) {
  const base::UniqueFd fd(fx_.openUnnamed(dir_.c_str()));
  if (!fd) {
    const int errnum = errno;
    *unsupported = unnamedUnsupported(errnum);
    return base::Error::FromErrno(errnum);
  }
  // Held until the descriptor closes, after the rename: a later writer's sweep sees the
  // file's name as taken by a live writer.
  ::flock(fd.get(), LOCK_EX);
  if (base::Error err = fill(fd.get())) return err;  // the file goes with its descriptor
  const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  for (int attempt = 0; attempt < kNameAttempts; attempt++) {
    tmp_ = dirPart(path_) + prefix_ + randomChars(attempt);
    if (linkUnnamed(fd.get(), proc, tmp_)) {
      SetRecordTempFile(tmp_.c_str());  // a stop that cannot wait removes it
      return publish();
    }
    if (errno != EEXIST) {
      // No /proc, or a file system that cannot link such a file: write a named one.
      *unsupported = true;
      return base::Error::FromErrno(errno);
    }
  }
  return base::Error::FromErrno(EEXIST);
}

base::Error OutputFile::replaceNamed() {
  tmp_ = dirPart(path_) + prefix_ + "XXXXXX";
  const base::UniqueFd fd(::mkostemp(tmp_.data(), O_CLOEXEC));
  if (!fd) return base::Error::FromErrno(errno);
  SetRecordTempFile(tmp_.c_str());  // a death from here on removes it
  ::flock(fd.get(), LOCK_EX);
  if (base::Error err = fill(fd.get())) {
    ::unlink(tmp_.c_str());
    SetRecordTempFile(nullptr);
    return err;
  }
  return publish();
}

base::Error OutputFile::fill(int fd) {
  if (::fchmod(fd, kOutputFileMode) != 0) return base::Error::FromErrno(errno);
  base::FdWriter out(fd);
  out.Write(record_);
  if (out.Err()) return out.Err();
  // The descriptor is closed only after the rename, to keep the lock; close reports nothing
  // that this flush has not.
  if (fx_.sync(fd) != 0) return base::Error::FromErrno(errno);
  return {};
}

base::Error OutputFile::publish() {
  base::Error err;
  if (fx_.rename(tmp_.c_str(), path_.c_str()) != 0) {
    err = base::Error::FromErrno(errno);
    ::unlink(tmp_.c_str());
  }
  SetRecordTempFile(nullptr);
  return err;
}

}  // namespace voltrim::emit
