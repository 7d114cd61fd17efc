// --output PATH: each record replaces a file whole, so that a reader polling it (node_exporter's
// textfile collector, a status bar) sees the previous record or the new one, never a part.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/writer.h"

namespace voltrim::emit {

// The mode of the file: readable by every user, as node_exporter (another user) must read it.
inline constexpr unsigned kOutputFileMode = 0644;

// Holds what is written until the record ends, then writes it to a new temporary file beside
// the path (".NAME.XXXXXX": hidden, and not ending in .prom), flushes it to the disk and
// renames it over the path. A failure removes the temporary file, leaves the path as it was
// and is kept as Err ("PATH: reason"); later records are then dropped.
class OutputFile : public base::Writer {
 public:
  // The system calls tests replace to fail or stop at a given step.
  struct Effects;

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

  std::string path_;
  std::string template_;  // the temporary file's name with XXXXXX still in it
  std::string tmp_;       // the name mkostemp chose
  std::string record_;    // the record under way, reused from record to record
  std::function<int(int fd)> sync_;
  base::Error err_;
};

struct OutputFile::Effects {
  std::function<int(int fd)> sync = ::fdatasync;  // the record's data on the disk
};

}  // namespace voltrim::emit
