#include "gpu/fdinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "base/unique_fd.h"

namespace voltrim::gpu {
namespace {

uint64_t firstUint(std::string_view value) {
  uint64_t v;
  return base::ParseUint64(firstField(value), &v) ? v : 0;
}

// Sets the counter of the class named after prefix in key, if the class is known.
bool setByClass(std::string_view key, std::string_view prefix, std::string_view value,
                std::array<uint64_t, kEngineClasses>& into) {
  if (!key.starts_with(prefix)) return false;
  int j = engIndex(key.substr(prefix.size()));
  if (j >= 0) into[static_cast<size_t>(j)] = firstUint(value);
  return true;
}

// Feeds every complete line in data to the parser; returns how many bytes were used, or
// nothing (npos) when the parser asked to stop.
size_t feedLines(std::string_view data, FdinfoParser& parser) {
  size_t used = 0;
  for (;;) {
    size_t nl = data.find('\n', used);
    if (nl == std::string_view::npos) return used;
    if (!parser.Line(data.substr(used, nl - used))) return std::string_view::npos;
    used = nl + 1;
  }
}

// The next run of text between Unicode white space in s; s moves past it. Empty at the end.
std::string_view nextField(std::string_view& s) {
  size_t start = 0;
  bool inField = false;
  for (size_t i = 0; i < s.size();) {
    const base::Rune r = base::DecodeRune(s.substr(i));
    const bool space = r.rune >= 0 && base::IsSpace(r.rune);
    if (space && inField) {
      std::string_view field = s.substr(start, i - start);
      s.remove_prefix(i);
      return field;
    }
    if (!space && !inField) {
      start = i;
      inField = true;
    }
    i += static_cast<size_t>(r.size);
  }
  std::string_view field = inField ? s.substr(start) : std::string_view();
  s = std::string_view();
  return field;
}

}  // namespace

void FdinfoParser::Reset() {
  std::string keep = std::move(rec_.pdev);
  keep.clear();
  rec_ = fdinfoRec{};
  rec_.pdev = std::move(keep);
}

bool FdinfoParser::Line(std::string_view line) {
  if (line.size() > kMaxFdinfoLine) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view key = line.substr(0, colon);
  const std::string_view value = base::TrimSpace(line.substr(colon + 1));
  if (key == "drm-driver") {
    rec_.isXe = value == "xe";
  } else if (key == "drm-client-id") {
    uint64_t id;
    if (base::ParseUint64(value, &id)) {
      rec_.clientID = id;
      rec_.hasID = true;
    }
  } else if (key == "drm-pdev") {
    rec_.pdev.assign(value);
  } else if (key.starts_with("drm-resident-vram")) {
    rec_.vramBytes += parseSize(value);  // one key per VRAM region; wraps like the counter
  } else {
    // The first prefix that fits takes the line; other keys fit none and are ignored.
    (void)(setByClass(key, "drm-cycles-", value, rec_.engines.cycles) ||
           setByClass(key, "drm-total-cycles-", value, rec_.engines.totalCycles) ||
           setByClass(key, "drm-engine-capacity-", value, rec_.engines.capacity));
  }
  return true;
}

fdinfoRec parseFdinfoText(std::string_view text) {
  FdinfoParser parser;
  const bool cut = text.size() > kMaxFdinfoBytes;
  if (cut) text = text.substr(0, kMaxFdinfoBytes);
  size_t used = feedLines(text, parser);
  if (!cut && used != std::string_view::npos && used < text.size()) {
    parser.Line(text.substr(used));
  }
  return parser.Rec();
}

fdinfoRec parseFdinfo(const std::string& path) {
  std::vector<char> buf;
  FdinfoParser parser;
  parseFdinfoAt(AT_FDCWD, path.c_str(), buf, parser);
  return parser.Rec();
}

bool parseFdinfoAt(int dirfd, const char* relpath, std::vector<char>& buf, FdinfoParser& parser) {
  parser.Reset();
  // Without blocking, so a FIFO in place of the file cannot stall the scan.
  base::UniqueFd fd(::openat(dirfd, relpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  // Room for the longest allowed unfinished line and one more chunk after it.
  constexpr size_t kChunk = size_t{16} * 1024;
  if (buf.size() < kMaxFdinfoLine + kChunk) buf.resize(kMaxFdinfoLine + kChunk);
  size_t have = 0;   // bytes of an unfinished line kept at the front of buf
  size_t total = 0;  // bytes taken from the file
  for (;;) {
    // At an offset: the kernel makes the text whole at offset 0, so one call takes a file
    // that does not fill the buffer, and its short answer is the end.
    const size_t room = buf.size() - have;
    ssize_t n = ::pread(fd.get(), buf.data() + have, room, static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or a read error: keep what was gathered
    const bool cut = total + static_cast<size_t>(n) > kMaxFdinfoBytes;
    const size_t take = cut ? kMaxFdinfoBytes - total : static_cast<size_t>(n);
    total += take;
    have += take;
    size_t used = feedLines(std::string_view(buf.data(), have), parser);
    if (used == std::string_view::npos || cut) return true;  // the line cut off is dropped
    std::memmove(buf.data(), buf.data() + used, have - used);
    have -= used;
    if (have > kMaxFdinfoLine) return true;  // already too long, whatever follows
    if (static_cast<size_t>(n) < room) break;
  }
  if (have > 0) parser.Line(std::string_view(buf.data(), have));
  return true;
}

int engIndex(std::string_view name) {
  for (size_t i = 0; i < engineClasses.size(); i++) {
    if (engineClasses[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string_view firstField(std::string_view text) {
  size_t sp = text.find(' ');
  return sp == std::string_view::npos ? text : text.substr(0, sp);
}

uint64_t parseSize(std::string_view text) {
  const std::string_view number = nextField(text);
  uint64_t v;
  if (number.empty() || !base::ParseUint64(number, &v)) return 0;
  const std::string_view unit = nextField(text);
  if (unit.empty()) return v;
  // Decimal units count as binary ones.
  const auto is = [&](std::string_view u) { return base::EqualFoldASCII(unit, u); };
  if (is("kib") || is("kb")) return v << 10;
  if (is("mib") || is("mb")) return v << 20;
  if (is("gib") || is("gb")) return v << 30;
  return v;
}

}  // namespace voltrim::gpu
