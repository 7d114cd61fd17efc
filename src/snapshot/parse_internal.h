// The pieces of the plain-format reader, exposed for its tests and fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "snapshot/parse.h"
#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

// Fills HeaderToken, Format/Version, Sample and TSUnixMS from a header line.
void parseHeader(Snapshot& snap, std::string_view line);

// Decodes a quoted value whose text starts at line[start], just after its opening quote: the
// inverse of the %q quoting the writers use, so names with quotes, backslashes and control
// characters come back byte for byte. Returns the value and the position after the closing
// quote (line.size() when there is none). An escape that %q never writes is kept as it stands.
std::pair<std::string, size_t> unquoteAt(std::string_view line, size_t start);

// Adds the key=value items of line to m; later keys overwrite earlier ones. Values are cut at
// the next space, or decoded by unquoteAt when they start with a double quote.
void mergeTokens(RawMap& m, std::string_view line);
RawMap tokenize(std::string_view line);

GPU gpuFromTokens(const RawMap& m);
Process processFromTokens(const RawMap& m);

// "PL1,THERM" -> {PL1, THERM}; "", "none" and "na" give no reasons.
std::vector<std::string> parseReasons(std::string_view text);

// Lenient numbers: the trimmed text must be one number, else 0. Integers saturate at the
// limits of their type; an out-of-range float becomes an infinity.
int64_t atoiSafe(std::string_view s);
int64_t i64Safe(std::string_view s);
uint64_t u64Safe(std::string_view s);
double f64Safe(std::string_view s);

}  // namespace voltrim::snapshot
