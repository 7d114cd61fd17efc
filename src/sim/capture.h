// A capture of `voltrim --plain --format v2 --stream`, read record by record: memory follows
// the largest record, never the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "snapshot/parse.h"
#include "snapshot/snapshot.h"

namespace voltrim::sim {

using snapshot::kMaxRecordBytes;

// Finds the complete records in bytes fed piece by piece. A record runs from its first
// non-blank line to its end_sample line; blank lines between records belong to none.
class RecordScanner {
 public:
  using Found = std::function<void(std::string_view record, uint64_t offset)>;

  explicit RecordScanner(size_t maxRecord = kMaxRecordBytes) : max_(maxRecord) {}
  // Hands every record completed by bytes to found. False once a record (or a line between
  // records) grows past the limit; the scanner is of no further use then.
  bool Feed(std::string_view bytes, const Found& found);
  // The end of the stream: a last end_sample line without its LF still closes a record; a
  // record cut off before its end_sample is left out.
  bool Finish(const Found& found);
  // Where the bytes that belong to no complete record start (blank lines aside): a record not
  // finished yet, or the one that grew past the limit.
  uint64_t RestOffset() const { return base_ + start_; }
  bool RestIsRecord() const { return in_record_; }

 private:
  // Handles the line pending_[scan_, end); next is where the following line starts.
  bool line(size_t end, size_t next, const Found& found);

  std::string pending_;  // unhandled bytes, and the record being gathered
  uint64_t base_ = 0;    // stream offset of pending_[0]
  size_t start_ = 0;     // start of the record being gathered, or of the line between records
  size_t scan_ = 0;      // start of the first line of pending_ not yet handled
  bool in_record_ = false;
  size_t max_;
};

// Where one record lies in the file.
struct RecordSpan {
  uint64_t Offset = 0;
  uint64_t Size = 0;
};

class Capture {
 public:
  // Opens a regular file and finds its records; the file stays open for Read. path is used in
  // messages. An error when it is not a regular file, cannot be read or holds no complete
  // record with a header line. What follows the last complete record without completing one (a
  // record cut off, or one over maxRecord, as a crash may leave) is left out: see Tail.
  static std::pair<std::unique_ptr<Capture>, base::Error> Open(const std::string& path,
                                                               size_t maxRecord = kMaxRecordBytes);

  size_t Records() const { return spans_.size(); }
  // The bytes left out at the end, and a line that tells of them ("" when none are).
  uint64_t TailBytes() const { return tail_bytes_; }
  std::string TailNote() const;
  int64_t IntervalMS() const { return interval_ms_; }  // the first record's, or 1000
  // The record of the slot (nowMS / IntervalMS) mod the number of records.
  size_t SlotAt(int64_t nowMS) const;
  // Reads record i again from the file and parses it.
  std::pair<snapshot::Snapshot, base::Error> Read(size_t i) const;

 private:
  Capture(std::string path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  base::Error index(size_t maxRecord);
  base::Error readError(const base::Error& cause) const;

  std::string path_;
  base::UniqueFd fd_;
  std::vector<RecordSpan> spans_;
  int64_t interval_ms_ = 1000;
  uint64_t tail_bytes_ = 0;
};

// A record is one of a capture when its first line is a header ("plain" in it).
bool hasHeader(std::string_view record);

}  // namespace voltrim::sim
