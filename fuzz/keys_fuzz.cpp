// Feeds arbitrary bytes to the key decoder whole and split at points the input chooses, and
// checks that both give the same keys; then that a q typed after the lone-ESC wait always
// arrives as q, whatever came before it.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "term/runtime/keys.h"

using term::KeyDecoder;
using Keys = std::vector<std::string>;

namespace {

// Everything the decoder makes of the pieces, all received at the same moment.
Keys decode(const std::vector<std::string>& pieces, KeyDecoder::Clock::time_point at) {
  KeyDecoder d;
  Keys out;
  for (const auto& p : pieces) d.Feed(p, at, out);
  d.Expire(out);
  if (d.Deadline()) __builtin_trap();  // nothing may be held back after it settled
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  uint64_t split = in.ConsumeIntegral<uint64_t>();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const auto t0 = KeyDecoder::Clock::now();

  std::vector<std::string> pieces;
  for (size_t at = 0; at < bytes.size();) {
    split = split * 6364136223846793005u + 1442695040888963407u;  // a small LCG
    const size_t len = 1 + static_cast<size_t>(split >> 58);      // 1 to 64 bytes
    pieces.push_back(bytes.substr(at, len));
    at += len;
  }
  if (decode({bytes}, t0) != decode(pieces, t0)) __builtin_trap();

  KeyDecoder d;
  Keys out;
  d.Feed(bytes, t0, out);
  out.clear();
  d.Feed("q", t0 + std::chrono::milliseconds(100), out);
  if (out.empty() || out.back() != "q") __builtin_trap();
  return 0;
}
