// Small value rules shared by the four record writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/writer.h"
#include "snapshot/snapshot.h"

namespace voltrim::emit {

class LineWriter;

// The snapshot's IntervalMS when positive, otherwise 1000.
int64_t intervalMS(const snapshot::Snapshot& snap);
// The Link text, or "Gen<gen> x<width>" when it is empty.
std::string linkStr(const snapshot::GPU& gpu);
// "limited" only for a Status of exactly "limited"; "clear" for anything else.
std::string_view statusStr(const snapshot::GPU& gpu);
// GDDRMaxMC is a reading.
bool hasGDDR(const snapshot::GPU& gpu);
// The card's last line: "throttle=limited reasons=..." or "throttle=clear reasons=none".
void emitThrottleLine(LineWriter& line, const snapshot::GPU& gpu);
// The line after the process lines of both plain formats: "none_visible=1 denied_pids=N"
// when no process is listed; otherwise "denied_pids=N" when N > 0 and not running as root.
void emitProcessTail(LineWriter& line, const snapshot::Snapshot& snap, bool root);

// A count of small units as a decimal of larger ones, exact and without trailing zeros:
// (1500000, 6) gives "1.5", (28000, 3) "28", (7, 3) "0.007".
void appendScaled(std::string& out, uint64_t units, int decimals);

// v1 byte sizes: "1.5G", "512M", "0K".
std::string humanBytesV1(uint64_t bytes);
// v1 whole degrees: "na" when no reading, "61", or "\"~61\"" (quoted) when stale.
std::string degC(int64_t millidegrees, bool stale);
// The decimal value when positive, otherwise "na".
std::string naOrInt(int64_t v);
// The labels of a card's series in the exposition (gpu="0",pci="…",name="…") and of a
// process's (pid="42",gpu="0",name="…"), values escaped.
std::string promCardLabels(const snapshot::GPU& g);
std::string promProcessLabels(const snapshot::Process& p);
// Label-value escaping of the exposition: LF, quote and backslash escaped; other control
// characters and invalid UTF-8 become U+FFFD; everything else copied.
std::string promEsc(std::string_view text);
void appendPromEsc(std::string& out, std::string_view text);
// The same replacements without the escapes, for JSON strings: text itself when nothing is
// replaced, otherwise the cleaned copy made in scratch.
std::string_view cleanText(std::string_view text, std::string& scratch);
// An unquoted value of the plain formats: a space, quote, "=", control character or invalid
// UTF-8 byte becomes "?", so the value can neither end early nor forge a key of its own.
void appendUnquoted(std::string& out, std::string_view text);

}  // namespace voltrim::emit
