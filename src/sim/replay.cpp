#include "sim/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "snapshot/parse.h"

namespace voltrim::sim {

const snapshot::Snapshot& Capture::At(int64_t nowMS) const {
  const int64_t n = static_cast<int64_t>(Records.size());
  int64_t tick = nowMS / IntervalMS;
  if (nowMS % IntervalMS < 0) tick--;  // slots of equal length on both sides of the epoch
  int64_t slot = tick % n;
  if (slot < 0) slot += n;
  return Records[static_cast<size_t>(slot)];
}

std::vector<std::string_view> splitRecords(std::string_view text) {
  std::vector<std::string_view> records;
  size_t start = 0, pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    if (base::TrimSpace(text.substr(pos, end - pos)) == "end_sample") {
      std::string_view record = text.substr(start, end - start);
      // Blank lines between records belong to no record.
      while (!record.empty() && (record[0] == '\n' || record[0] == '\r')) record.remove_prefix(1);
      records.push_back(record);
      start = end;
    }
    pos = end;
  }
  return records;
}

std::pair<Capture, base::Error> parseCapture(std::string_view text, const std::string& name) {
  Capture c;
  for (std::string_view record : splitRecords(text)) c.Records.push_back(snapshot::Parse(record));
  if (c.Records.empty()) {
    return {c, base::Error::New("capture " + name + " holds no complete record")};
  }
  if (c.Records[0].IntervalMS > 0) c.IntervalMS = c.Records[0].IntervalMS;
  return {c, base::Error()};
}

std::pair<Capture, base::Error> loadCapture(const std::string& path) {
  auto fail = [&](int e) {
    return std::pair{
        Capture{}, base::Error::Wrap("reading capture " + path + ": ", base::Error::FromErrno(e))};
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
  }
  ::close(fd);
  return parseCapture(text, path);
}

std::pair<snapshot::Snapshot, base::Error> ReplayCollector::Collect(const base::Context&) {
  snapshot::Snapshot s = capture_.At(nowMS_());
  s.CollectorKind = Kind();
  s.Source = "replay";
  return {s, base::Error()};
}

std::pair<std::unique_ptr<ReplayCollector>, base::Error> OpenReplay(const std::string& path,
                                                                    base::ClockFunc nowMS) {
  auto [capture, err] = loadCapture(path);
  if (err) return {nullptr, err};
  return {std::make_unique<ReplayCollector>(std::move(capture), std::move(nowMS)), base::Error()};
}

}  // namespace voltrim::sim
