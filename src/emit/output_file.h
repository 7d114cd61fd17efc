// --output PATH: each record replaces a file whole, so that a reader polling it (node_exporter's
// textfile collector, a status bar) sees the previous record or the new one, never a part.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/writer.h"

namespace voltrim::emit {

// The mode of the file: readable by every user, as node_exporter (another user) must read it.
inline constexpr unsigned kOutputFileMode = 0644;

// A file without a name in dir, open for writing (O_TMPFILE); -1 with errno otherwise.
int openUnnamedFile(const char* dir);

// The system calls tests replace to fail or stop at a given step.
struct OutputFileEffects {
  std::function<int(const char* dir)> openUnnamed = openUnnamedFile;
  std::function<int(int fd)> sync = ::fdatasync;  // the record's data on the disk
  std::function<int(const char* from, const char* to)> rename = ::rename;
};

// Holds what is written until the record ends, then writes it to a temporary file beside the
// path, flushes it to the disk and renames it over the path. The temporary file has no name
// while it is written (O_TMPFILE); it gets one (".NAME.XXXXXX": hidden, and not ending in
// .prom) just for the rename, or for the whole write where the file system cannot make
// unnamed files. A writer keeps its temporary file locked, so that the first record of a
// later writer can tell the named ones a killed writer left from those of a live one, and
// removes them. A failure removes the temporary file, leaves the path as it was and is kept
// as Err ("PATH: reason"); later records are then dropped. Only a regular file, or nothing,
// is replaced: not a symbolic link (nor its target), a directory, a device or a FIFO.
class OutputFile : public base::Writer {
 public:
  using Effects = OutputFileEffects;

  explicit OutputFile(std::string path);
  OutputFile(std::string path, Effects fx);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view text) override;
  void EndRecord() override;
  base::Error Err() const override { return err_; }

 private:
  // Writes record_ to a temporary file and renames it over path_; the failure's reason.
  base::Error replace();
  // The same through an unnamed file, named only for the rename. *unsupported is set when
  // this file system or machine cannot make or name one (the caller takes a named file).
  base::Error replaceUnnamed(bool* unsupported);
  base::Error replaceNamed();
  // The record into fd, with the file's mode, flushed to the disk.
  base::Error fill(int fd);
  // Renames tmp_ over path_; removes tmp_ when that fails.
  base::Error publish();

  std::string path_;
  std::string dir_;     // the directory of path_, "." for a bare name
  std::string prefix_;  // the temporary file's name without its six random characters
  std::string tmp_;     // the temporary file's path while it has a name
  std::string record_;  // the record under way, reused from record to record
  Effects fx_;
  bool unnamed_ = true;  // until the file system shows it cannot make unnamed files
  bool swept_ = false;   // the leftovers of killed writers were looked for
  base::Error err_;
};

}  // namespace voltrim::emit
