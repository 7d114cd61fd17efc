#include "serve/gzip.h"

#include <zlib.h>

#include "base/text.h"

namespace voltrim::serve {

namespace {

// The exposition is repetitive text: the fastest level already makes it ten times smaller,
// in a third of the time of zlib's default level, whose answer is only a sixth smaller again.
constexpr int kLevel = Z_BEST_SPEED;
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip wrapper
constexpr int kMemLevel = 8;

// Whether a coding's parameters (";q=0.5") leave it acceptable: only a q of zero refuses it.
bool qAllows(std::string_view params) {
  size_t at = 0;
  while (at < params.size()) {
    size_t end = params.find(';', at);
    if (end == std::string_view::npos) end = params.size();
    std::string_view p = base::TrimSpace(params.substr(at, end - at));
    at = end + 1;
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    double q;
    if (base::ParseFloat64(base::TrimSpace(p.substr(2)), &q)) return q > 0;
  }
  return true;
}

}  // namespace

std::string Gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(rc == Z_STREAM_END ? zs.total_out : 0);
  deflateEnd(&zs);
  return out;
}

bool AcceptsGzip(std::string_view accept_encoding) {
  bool gzip = false, star = false, gzip_named = false;
  size_t at = 0;
  while (at <= accept_encoding.size()) {
    size_t end = accept_encoding.find(',', at);
    if (end == std::string_view::npos) end = accept_encoding.size();
    std::string_view item = accept_encoding.substr(at, end - at);
    at = end + 1;
    const size_t semi = item.find(';');
    std::string_view coding = base::TrimSpace(item.substr(0, semi));
    std::string_view params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
    if (base::EqualFoldASCII(coding, "gzip")) {
      gzip_named = true;
      gzip = qAllows(params);
    } else if (coding == "*") {
      star = qAllows(params);
    }
  }
  return gzip || (!gzip_named && star);
}

}  // namespace voltrim::serve
