// Reading an answer of the Prometheus HTTP API as it arrives, one series at a time, without
// holding the answer or building a document: the answer to a query can be megabytes, and
// every series of it is handed over and forgotten.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace voltrim::remote {

struct LabelPair {
  std::string_view Name;
  std::string_view Value;
};

struct Point {
  int64_t AtMS = 0;    // the sample's time (or the evaluation's), milliseconds since the epoch
  double Value = 0;    // NaN and infinities as the server wrote them
  bool Number = true;  // false: the value text was not a number at all
};

// One series of a result. The texts live as long as the call it is handed to.
struct Series {
  std::vector<LabelPair> Labels;
  std::vector<Point> Points;  // one for a vector, oldest first for a matrix

  // The value of the label name, or "" when the series has none.
  std::string_view Label(std::string_view name) const;
};

// Asked of every series as it is read; an error ends the reading with that error.
using SeriesFunc = std::function<base::Error(const Series&)>;

// What an answer says besides its series. Texts from the server are cut to kMaxNoteBytes.
struct Answer {
  std::string Status;                 // "success" or "error"
  std::string ErrorType;              // of an error: "bad_data", "timeout", ...
  std::string Error;                  // of an error: the server's message
  std::vector<std::string> Warnings;  // of a partial answer: the first kMaxWarnings
  size_t WarningCount = 0;            // all of them
};

inline constexpr size_t kMaxNoteBytes = 200;
inline constexpr size_t kMaxWarnings = 3;

// The bytes of an answer, a piece at a time as they arrive.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next piece, valid until the next call; empty once the answer has ended.
  virtual std::string_view Next() = 0;
};

// Parses an answer whose result must be of resultType ("vector" or "matrix"), handing each
// series to onSeries. An answer of an error (its texts are in the Answer), one that is not JSON
// or not of that shape, is an error; series already handed over must then be thrown away.
std::pair<Answer, base::Error> ReadAnswer(ByteSource& body, std::string_view resultType,
                                          const SeriesFunc& onSeries);
// The same of an answer held whole.
std::pair<Answer, base::Error> ReadAnswer(std::string_view body, std::string_view resultType,
                                          const SeriesFunc& onSeries);

}  // namespace voltrim::remote
