// The pieces of the plain-format reader, exposed for its tests and fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/snapshot.h"

namespace voltrim::snapshot {

// Fills HeaderToken, Format/Version, Sample and TSUnixMS from a header line.
void parseHeader(Snapshot& snap, std::string_view line);

// Adds the key=value items of line to m; later keys overwrite earlier ones. Values are cut at
// the next space, or run to the next double quote when they start with one (no escapes).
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
