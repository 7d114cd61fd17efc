// What a program that writes records to standard output needs so that a reader never sees a
// cut record: stop signals wait for the record under way, and a closed standard output stays
// an error instead of becoming some file opened later.
#pragma once

#include "base/error.h"

namespace voltrim::emit {

// Call once, early (before any file is opened), in every program that runs Run on standard
// output:
// - descriptors 0 to 2 that are closed are held by /dev/null opened read-only, so writing to a
//   closed standard output fails instead of reaching a file the collector opened;
// - SIGPIPE ends the program when its reader goes away, even if the parent ignored or
//   blocked it;
// - SIGXFSZ is ignored: a write past the file size limit (ulimit -f) fails with EFBIG and is
//   reported like any other failed write, instead of killing the program mid-record;
// - SIGTERM, SIGINT and SIGHUP end it at once between records, but while a record is being
//   written they end it only once the record is complete, or at a second stop signal, or after
//   a grace of kStopGraceSeconds. It then dies by that signal. A signal the parent left
//   ignored stays ignored.
// An error ("preparing the output: ...") when any of it could not be set up: the program can
// then not keep these promises and should not write.
base::Error PrepareOutput();

inline constexpr unsigned kStopGraceSeconds = 2;

// Names the temporary file the record under way is written to (nullptr: none any more), so
// that a stop which cannot wait for the record's end removes it before the program dies. A
// path longer than PATH_MAX is not remembered.
void SetRecordTempFile(const char* path);

// Marks the writing of one record. Without PrepareOutput it has no effect.
class RecordGuard {
 public:
  RecordGuard();
  ~RecordGuard();
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
};

}  // namespace voltrim::emit
