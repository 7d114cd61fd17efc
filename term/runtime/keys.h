// Turns the bytes a terminal sends into key names. Bytes may arrive split across reads at any
// point; the decoder keeps what it cannot finish yet.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// How long a lone ESC waits for the rest of a sequence before it counts as the esc key.
inline constexpr std::chrono::milliseconds kEscWait{50};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // Decodes bytes received at now and appends the finished keys to out.
  void Feed(std::string_view bytes, Clock::time_point now, std::vector<std::string>& out);
  // When bytes are held back waiting for more: the time at which Expire settles them.
  std::optional<Clock::time_point> Deadline() const;
  // No more bytes came in time: ESC bytes alone are esc keys, an unfinished sequence or
  // character is dropped.
  void Expire(std::vector<std::string>& out);

 private:
  void decode(std::vector<std::string>& out);

  std::string pending_;
  bool in_paste_ = false;
  Clock::time_point since_{};
};

}  // namespace term
