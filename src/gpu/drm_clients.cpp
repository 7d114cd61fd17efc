#include "gpu/drm_clients.h"

#include <fcntl.h>

#include <array>

#include "base/text.h"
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

// The header's column names, or nothing known.
bool readHeader(std::string_view line, bool& withID) {
  std::array<std::string_view, kMaxFields> f;
  std::string_view rest = line;
  for (bool id : {true, false}) {
    rest = line;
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
      return true;
    }
  }
  return false;
}

bool isFlag(std::string_view s) { return s == "y" || s == "n"; }

// One row: the command (anything, spaces included) and then tgid dev master a uid magic,
// and name id with the id columns.
bool readRow(std::string_view line, bool withID, drmClientRow& row) {
  std::array<std::string_view, kMaxFields> f;
  const size_t n = withID ? kMaxFields : kHeader.size() - 1;
  if (!takeLastFields(line, n, f)) return false;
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

bool parseDrmClients(std::string_view text, drmClientList& out) {
  out.rows.clear();
  out.withID = false;
  bool header = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (base::TrimSpace(line).empty()) continue;
    if (!header) {
      if (!readHeader(line, out.withID)) return false;
      header = true;
      continue;
    }
    if (!readRow(line, out.withID, out.rows.emplace_back())) return false;
  }
  return header;
}

bool readDrmClients(const std::string& path, std::string& buf, drmClientList& out) {
  return readFileAt(AT_FDCWD, path.c_str(), buf, kMaxListBytes) && parseDrmClients(buf, out);
}

}  // namespace voltrim::gpu
