#include "sim/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace voltrim::sim {

namespace {

constexpr size_t kReadChunk = size_t{64} * 1024;
constexpr size_t kMiB = size_t{1} << 20;

std::string sizeText(size_t bytes) {
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool RecordScanner::Feed(std::string_view bytes, const Found& found) {
  // What earlier records left behind goes once per call, not once per record.
  pending_.erase(0, start_);
  base_ += start_;
  scan_ -= start_;
  start_ = 0;
  size_t from = pending_.size();  // every LF before this was handled by an earlier call
  pending_.append(bytes);
  while (true) {
    const size_t lf = pending_.find('\n', std::max(scan_, from));
    if (lf == std::string::npos) break;
    if (!line(lf, lf + 1, found)) return false;
    from = 0;
  }
  return pending_.size() - start_ <= max_;
}

bool RecordScanner::Finish(const Found& found) {
  if (scan_ < pending_.size()) return line(pending_.size(), pending_.size(), found);
  return true;
}

bool RecordScanner::line(size_t end, size_t next, const Found& found) {
  const std::string_view all(pending_);
  const std::string_view text = base::TrimSpace(all.substr(scan_, end - scan_));
  if (!in_record_ && text.empty()) {
    start_ = scan_ = next;
    return true;
  }
  in_record_ = true;
  if (next - start_ > max_) return false;
  if (text == "end_sample") {
    found(all.substr(start_, next - start_), base_ + start_);
    in_record_ = false;
    start_ = next;
  }
  scan_ = next;
  return true;
}

bool hasHeader(std::string_view record) {
  return record.substr(0, record.find('\n')).find("plain") != std::string_view::npos;
}

std::pair<std::unique_ptr<Capture>, base::Error> Capture::Open(const std::string& path,
                                                               size_t maxRecord) {
  auto fail = [&path](const base::Error& cause) {
    return std::pair{std::unique_ptr<Capture>(),
                     base::Error::Wrap("reading capture " + base::Quote(path) + ": ", cause)};
  };
  // The type is checked before the open: opening a FIFO would wait for a writer, and opening a
  // device may already act on it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(base::Error::FromErrno(errno));
  if (S_ISDIR(st.st_mode)) return fail(base::Error::FromErrno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(base::Error::New("not a regular file"));
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(base::Error::FromErrno(errno));
  // The name may have been pointed elsewhere between the two looks.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(base::Error::New("not a regular file"));
  }
  std::unique_ptr<Capture> c(new Capture(path, std::move(fd)));
  if (base::Error err = c->index(maxRecord)) return {nullptr, err};
  return {std::move(c), base::Error()};
}

base::Error Capture::readError(const base::Error& cause) const {
  return base::Error::Wrap("reading capture " + base::Quote(path_) + ": ", cause);
}

std::string Capture::TailNote() const {
  if (tail_bytes_ == 0) return "";
  return "capture " + base::Quote(path_) + ": the last " + std::to_string(tail_bytes_) +
         " bytes hold no complete record and are left out";
}

base::Error Capture::index(size_t maxRecord) {
  RecordScanner scanner(maxRecord);
  auto found = [this](std::string_view record, uint64_t offset) {
    if (!hasHeader(record)) return;
    if (spans_.empty()) {
      const int64_t interval = snapshot::Parse(record).IntervalMS;
      if (interval > 0) interval_ms_ = interval;
    }
    spans_.push_back({offset, record.size()});
  };
  std::string buf(kReadChunk, '\0');
  bool fits = true;
  uint64_t end = 0;  // of what was read
  while (fits) {
    const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readError(base::Error::FromErrno(errno));
    if (n == 0) {
      fits = scanner.Finish(found);
      break;
    }
    end += static_cast<uint64_t>(n);
    fits = scanner.Feed(std::string_view(buf.data(), static_cast<size_t>(n)), found);
  }
  if (!fits && spans_.empty()) {
    return readError(base::Error::New("a record is larger than " + sizeText(maxRecord)));
  }
  if (spans_.empty()) {
    return base::Error::New("capture " + base::Quote(path_) + " holds no complete record");
  }
  // The records before a tail that completes none replay as if it were absent: a file cut by a
  // crash keeps what it holds. Reading stopped at an oversized record; the tail runs to the
  // end of the file.
  if (struct stat st; !fits && ::fstat(fd_.get(), &st) == 0) {
    end = std::max(end, static_cast<uint64_t>(st.st_size));
  }
  if (!fits || scanner.RestIsRecord()) tail_bytes_ = end - scanner.RestOffset();
  return base::Error();
}

size_t Capture::SlotAt(int64_t nowMS) const {
  const auto n = static_cast<int64_t>(spans_.size());
  int64_t tick = nowMS / interval_ms_;
  if (nowMS % interval_ms_ < 0) tick--;  // slots of equal length on both sides of the epoch
  int64_t slot = tick % n;
  if (slot < 0) slot += n;
  return static_cast<size_t>(slot);
}

std::pair<snapshot::Snapshot, base::Error> Capture::Read(size_t i) const {
  const RecordSpan& span = spans_.at(i);
  std::string text(span.Size, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd_.get(), text.data() + got, text.size() - got,
                              static_cast<off_t>(span.Offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {snapshot::Snapshot{}, readError(base::Error::FromErrno(errno))};
    if (n == 0) {
      return {snapshot::Snapshot{}, readError(base::Error::New("the file was cut short"))};
    }
    got += static_cast<size_t>(n);
  }
  return {snapshot::Parse(text), base::Error()};
}

}  // namespace voltrim::sim
