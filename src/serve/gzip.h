// Compression of the answers for scrapers that ask for it (Prometheus does).
#pragma once

#include <string>
#include <string_view>

namespace voltrim::serve {

// The gzip stream (RFC 1952) of data, through zlib.
std::string Gzip(std::string_view data);

// Whether an Accept-Encoding header value lets the answer be gzip: "gzip" or "*" listed
// without q=0, and gzip not refused by name.
bool AcceptsGzip(std::string_view accept_encoding);

}  // namespace voltrim::serve
