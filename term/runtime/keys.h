// Turns the bytes a terminal sends into key names. Bytes may arrive split across reads at any
// point; the decoder keeps what it cannot finish yet.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// How long a lone ESC, or any unfinished sequence or character, waits for its next byte before
// it is settled: the esc key, or nothing. Whatever came before, a key typed after this pause is
// that key.
inline constexpr std::chrono::milliseconds kEscWait{50};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // An escape sequence too long to be a key, whose rest is dropped as it comes.
  enum class Overlong { None, Csi, String };

  // Decodes bytes received at now and appends the finished keys to out. Bytes held back for
  // longer than kEscWait are settled first (as by Expire).
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<std::string>& out);
  // When bytes are held back waiting for more: the time at which Expire settles them.
  std::optional<Clock::time_point> Deadline() const;
  // No more bytes came in time: ESC bytes alone are esc keys, an unfinished sequence or
  // character is dropped.
  void Expire(std::vector<std::string>& out);

 private:
  void decode(std::vector<std::string>& out);
  bool waiting() const;

  std::string pending_;
  Overlong overlong_ = Overlong::None;
  Clock::time_point since_{};
};

}  // namespace term
