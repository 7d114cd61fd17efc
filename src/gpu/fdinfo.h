// What one DRM file descriptor's fdinfo says about its client: the parser works on text,
// the file layer on top only feeds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voltrim::gpu {

inline constexpr size_t kEngineClasses = 5;
// Position is the class index everywhere: 3D, blitter, compute, video, video enhancement.
inline constexpr std::array<std::string_view, kEngineClasses> engineClasses = {"rcs", "bcs", "ccs",
                                                                               "vcs", "vecs"};
// Lines longer than this end the reading; what was gathered so far stands.
inline constexpr size_t kMaxFdinfoLine = size_t{64} * 1024;
// No real fdinfo comes near this; a file that goes on (a link to a device) is read no further,
// and what its complete lines said before that stands.
inline constexpr size_t kMaxFdinfoBytes = 4 * kMaxFdinfoLine;

// A client's engine counters by class: its busy cycles, the cycles that passed meanwhile, and
// the number of engines of the class (0 when not given).
struct EngineCounters {
  std::array<uint64_t, kEngineClasses> cycles{};
  std::array<uint64_t, kEngineClasses> totalCycles{};
  std::array<uint64_t, kEngineClasses> capacity{};

  bool operator==(const EngineCounters&) const = default;
};

struct fdinfoRec {
  uint64_t clientID = 0;
  std::string pdev;
  uint64_t vramBytes = 0;
  EngineCounters engines;
  bool isXe = false;
  bool hasID = false;
};

// Feeds an fdinfo record line by line; reusable without reallocating after Reset.
class FdinfoParser {
 public:
  void Reset();
  // One line without its "\n"; a "\r" before it is dropped here. False when the line is too
  // long, which ends the reading.
  bool Line(std::string_view line);
  const fdinfoRec& Rec() const { return rec_; }

 private:
  fdinfoRec rec_;
};

fdinfoRec parseFdinfoText(std::string_view text);
// The file at path; the empty record when it cannot be opened.
fdinfoRec parseFdinfo(const std::string& path);
// The file at relpath under dirfd, read through buf (kept between calls to avoid
// allocating). False when it cannot be opened; the parser then holds the empty record.
bool parseFdinfoAt(int dirfd, const char* relpath, std::vector<char>& buf, FdinfoParser& parser);

int engIndex(std::string_view name);
// The text up to the first space (tabs do not count), or all of it.
std::string_view firstField(std::string_view text);
// "4096 KiB", "52 MiB", "7": bytes. Unknown units leave the number as it is.
uint64_t parseSize(std::string_view text);

}  // namespace voltrim::gpu
