#include "gpu/drm_clients.h"

#include <fcntl.h>

#include <array>

#include "base/text.h"
#include "base/unique_fd.h"
#include "gpu/read.h"

namespace voltrim::gpu {
namespace {

// The header of kernels up to 6.16, and the one of 6.17 on, which adds the client's name and
// id.
constexpr std::array<std::string_view, 7> kHeader = {"command", "tgid", "dev",  "master",
                                                     "a",       "uid",  "magic"};
constexpr std::array<std::string_view, 2> kIDColumns = {"name", "id"};
constexpr size_t kMaxFields = kHeader.size() + kIDColumns.size() - 1;  // all but the command

// A list of thousands of clients is still far below this; a file beyond it is no list.
constexpr size_t kMaxListBytes = 16 << 20;

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Takes the last n blank-separated fields of line into fields (in order), leaving line with
// what comes before them. False when the line has fewer.
bool takeLastFields(std::string_view& line, size_t n, std::array<std::string_view, kMaxFields>& f) {
  for (size_t k = n; k-- > 0;) {
    size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1])) end--;
    size_t start = end;
    while (start > 0 && !isBlank(line[start - 1])) start--;
    if (start == end) return false;
    f[k] = line.substr(start, end - start);
    line = line.substr(0, start);
  }
  return true;
}

// The header's column names, or nothing known; commandEnd is where its command column ends.
bool readHeader(std::string_view line, bool& withID, size_t& commandEnd) {
  std::array<std::string_view, kMaxFields> f;
  for (bool id : {true, false}) {
    std::string_view rest = line;
    const size_t n = kHeader.size() - 1 + (id ? kIDColumns.size() : 0);
    if (!takeLastFields(rest, n, f)) continue;
    if (base::TrimSpace(rest) != kHeader[0]) continue;
    bool same = true;
    for (size_t k = 0; k < n; k++) {
      const std::string_view want =
          k + 1 < kHeader.size() ? kHeader[k + 1] : kIDColumns[k + 1 - kHeader.size()];
      same = same && f[k] == want;
    }
    if (same) {
      withID = id;
      commandEnd = rest.find(kHeader[0]) + kHeader[0].size();
      return true;
    }
  }
  return false;
}

bool isFlag(std::string_view s) { return s == "y" || s == "n"; }

// One row, which may span lines: the command (anything, spaces and newlines included) filling
// at least its column, and then tgid dev master a uid magic, and name id with the id columns,
// all on the last line.
bool readRow(std::string_view text, bool withID, size_t commandEnd, DrmClientRow& row) {
  std::array<std::string_view, kMaxFields> f;
  const size_t n = withID ? kMaxFields : kHeader.size() - 1;
  std::string_view command = text;
  if (!takeLastFields(command, n, f)) return false;
  // Shorter than its column, what looks like a row is the piece of a command before a newline.
  if (command.size() <= commandEnd || text.find('\n', command.size()) != std::string_view::npos) {
    return false;
  }
  uint64_t dev, magic;
  int64_t uid;
  if (!base::ParseInt64(f[0], &row.tgid) || row.tgid < 0 || !base::ParseUint64(f[1], &dev) ||
      !isFlag(f[2]) || !isFlag(f[3]) || !base::ParseInt64(f[4], &uid) ||
      !base::ParseUint64(f[5], &magic)) {
    return false;
  }
  row.id = 0;
  return !withID || base::ParseUint64(f[7], &row.id);
}

}  // namespace

bool parseDrmClients(std::string_view text, DrmClientList& out) {
  out.rows.clear();
  out.withID = false;
  bool header = false;
  size_t commandEnd = 0;
  size_t rowStart = std::string_view::npos;  // where the row under way began
  for (size_t pos = 0; pos < text.size();) {
    const size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? text.size() : nl;
    const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!header) {
      const std::string_view line = text.substr(pos, end - pos);
      if (!base::TrimSpace(line).empty()) {
        if (!readHeader(line, out.withID, commandEnd)) return false;
        header = true;
      }
      pos = next;
      continue;
    }
    if (rowStart == std::string_view::npos) rowStart = pos;
    if (readRow(text.substr(rowStart, end - rowStart), out.withID, commandEnd,
                out.rows.emplace_back())) {
      rowStart = std::string_view::npos;
    } else {
      out.rows.pop_back();
      if (end - rowStart >= commandEnd) return false;  // too long to be the piece of a command
    }
    pos = next;
  }
  return header &&
         (rowStart == std::string_view::npos || base::TrimSpace(text.substr(rowStart)).empty());
}

ListRead readDrmClients(const std::string& path, std::string& buf, DrmClientList& out) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return ListRead::missing;
  if (!readOpenFile(fd.get(), buf, kMaxListBytes) || !parseDrmClients(buf, out)) {
    return ListRead::bad;
  }
  return ListRead::ok;
}

}  // namespace voltrim::gpu
