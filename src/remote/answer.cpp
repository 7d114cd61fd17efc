#include "remote/answer.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <utility>

#include "base/text.h"
#include "remote/note.h"

namespace voltrim::remote {

using base::Error;

std::string_view Series::Label(std::string_view name) const {
  for (const auto& l : Labels) {
    if (l.Name == name) return l.Value;
  }
  return {};
}

namespace {

// Containers nested deeper than this end the reading: no answer of the API comes close, and
// the parser recurses once per level.
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxLabels = 128;
// The most samples of one series: the API itself answers no range query with more.
constexpr size_t kMaxPoints = 11000;
// The longest text (a label's value, say) read; no label a server keeps comes close.
constexpr size_t kMaxTextBytes = 64 << 10;

// The answer's pieces as the parser reads them: a character at a time, the next piece
// fetched when one runs out. The parser writes each text it decodes (a key, a string) here,
// into room taken once: a text longer than that ends the reading rather than growing it.
class PieceStream {
 public:
  using Ch = char;
  explicit PieceStream(ByteSource& src) : src_(src), text_(kMaxTextBytes + 1, '\0') {}

  Ch Peek() { return at_ != end_ || refill() ? *at_ : '\0'; }
  Ch Take() {
    if (at_ == end_ && !refill()) return '\0';
    taken_++;
    return *at_++;
  }
  size_t Tell() const { return taken_; }

  Ch* PutBegin() {
    put_ = 0;
    overflow_ = false;
    return text_.data();
  }
  void Put(Ch c) {
    if (put_ < text_.size()) {
      text_[put_++] = c;
    } else {
      overflow_ = true;
    }
  }
  void Flush() {}
  size_t PutEnd(Ch*) const { return put_; }
  // The last text did not fit.
  bool Overflowed() const { return overflow_; }

 private:
  bool refill() {
    const std::string_view piece = src_.Next();
    at_ = piece.data();
    end_ = at_ + piece.size();
    return at_ != end_;
  }

  ByteSource& src_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  size_t taken_ = 0;
  std::string text_;
  size_t put_ = 0;
  bool overflow_ = false;
};

// Where the parser is: the containers of the answer that matter, outermost first.
enum class Place { Top, Data, Result, Series, Metric, Point, Values, Warnings };

// The SAX handler: follows the answer's shape, collects a series at a time and hands it on.
// Anything of no interest is skipped whole; a fault in the parts that matter stops it.
class Handler {
 public:
  Handler(const PieceStream& in, const SeriesFunc& on, Answer& a) : in_(in), on_(on), answer_(a) {}

  bool Null() { return scalar(); }
  bool Bool(bool) { return scalar(); }
  bool Int(int v) { return number(v); }
  bool Uint(unsigned v) { return number(v); }
  bool Int64(int64_t v) { return number(static_cast<double>(v)); }
  bool Uint64(uint64_t v) { return number(static_cast<double>(v)); }
  bool Double(double v) { return number(v); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return in_.Overflowed() ? fail(kTooLong) : text({s, n});
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (in_.Overflowed()) return fail(kTooLong);
    if (skip_ == 0) key_.assign(s, n);
    return true;
  }
  bool StartObject();
  bool EndObject(rapidjson::SizeType);
  bool StartArray();
  bool EndArray(rapidjson::SizeType);

  Error err;  // why the handler stopped the parser
  bool sawData = false;
  std::string resultType;

 private:
  bool in(Place p) const { return !stack_.empty() && stack_.back() == p; }
  bool keyIs(Place p, std::string_view k) const { return in(p) && key_ == k; }
  bool enter(Place p) {
    stack_.push_back(p);
    return deep();
  }
  bool skipOne() {
    skip_++;
    return deep();
  }
  bool deep() {
    if (stack_.size() + skip_ <= kMaxDepth) return true;
    return fail("the answer is nested too deeply");
  }
  bool fail(const std::string& why) {
    err = Error::New(why);
    return false;
  }
  bool scalar();
  bool number(double v);
  bool text(std::string_view s);
  bool endSeries();

  static constexpr const char* kTooLong = "a text of the answer is longer than 64 KiB";

  const PieceStream& in_;
  const SeriesFunc& on_;
  Answer& answer_;
  std::vector<Place> stack_;
  std::string key_;   // in an object: the key of the value that comes next
  size_t skip_ = 0;   // depth inside containers of no interest
  bool top_ = false;  // the answer's own object has begun
  Series series_;
  // The series' label texts; their storage is kept from one series to the next.
  std::vector<std::pair<std::string, std::string>> labels_;
  size_t labelCount_ = 0;
  size_t field_ = 0;  // in a sample: 0 before its time, 1 before its value, 2 after
};

constexpr const char* kNotSeries = "the result is not a list of series";
constexpr const char* kNotSample = "a sample is not [time, value]";

bool Handler::StartObject() {
  if (skip_ > 0) return skipOne();
  if (!top_ && stack_.empty()) {
    top_ = true;
    return enter(Place::Top);
  }
  if (keyIs(Place::Top, "data")) {
    sawData = true;
    return enter(Place::Data);
  }
  if (in(Place::Result)) {
    labelCount_ = 0;
    series_.Points.clear();
    return enter(Place::Series);
  }
  if (keyIs(Place::Series, "metric")) return enter(Place::Metric);
  if (in(Place::Point)) return fail(kNotSample);
  return skipOne();
}

bool Handler::EndObject(rapidjson::SizeType) {
  if (skip_ > 0) {
    skip_--;
    return true;
  }
  const Place left = stack_.back();
  stack_.pop_back();
  return left == Place::Series ? endSeries() : true;
}

bool Handler::endSeries() {
  // A series without samples (a native histogram, say) carries nothing voltrim reads.
  if (series_.Points.empty()) return true;
  series_.Labels.clear();
  for (size_t i = 0; i < labelCount_; i++) {
    series_.Labels.push_back({labels_[i].first, labels_[i].second});
  }
  if (Error e = on_(series_)) {
    err = e;
    return false;
  }
  return true;
}

bool Handler::StartArray() {
  if (skip_ > 0) return skipOne();
  if (stack_.empty()) return fail("the answer is not an object");
  if (keyIs(Place::Top, "warnings")) return enter(Place::Warnings);
  if (keyIs(Place::Data, "result")) return enter(Place::Result);
  if (keyIs(Place::Series, "values")) return enter(Place::Values);
  if (keyIs(Place::Series, "value") || in(Place::Values)) {
    if (series_.Points.size() == kMaxPoints) return fail("a series has too many samples");
    series_.Points.emplace_back();
    field_ = 0;
    return enter(Place::Point);
  }
  if (in(Place::Result)) return fail(kNotSeries);
  if (in(Place::Point)) return fail(kNotSample);
  return skipOne();
}

bool Handler::EndArray(rapidjson::SizeType) {
  if (skip_ > 0) {
    skip_--;
    return true;
  }
  const Place left = stack_.back();
  stack_.pop_back();
  if (left == Place::Point && field_ != 2) return fail(kNotSample);
  return true;
}

bool Handler::scalar() {
  if (skip_ > 0) return true;
  if (stack_.empty()) return fail("the answer is not an object");
  if (in(Place::Result)) return fail(kNotSeries);
  if (in(Place::Point)) return fail(kNotSample);
  return true;
}

bool Handler::number(double v) {
  if (skip_ > 0 || !in(Place::Point)) return scalar();
  // Seconds since the epoch; anything past a few million years is no time at all.
  if (field_ != 0 || !std::isfinite(v) || std::fabs(v) > 1e14) return fail(kNotSample);
  series_.Points.back().AtMS = std::llround(v * 1000);
  field_ = 1;
  return true;
}

bool Handler::text(std::string_view s) {
  if (skip_ > 0) return true;
  if (in(Place::Point)) {
    if (field_ != 1) return fail(kNotSample);
    Point& p = series_.Points.back();
    p.Number = base::ParseFloat64(s, &p.Value);
    field_ = 2;
    return true;
  }
  if (in(Place::Metric)) {
    if (labelCount_ == kMaxLabels) return fail("a series has too many labels");
    if (labelCount_ == labels_.size()) labels_.emplace_back();
    labels_[labelCount_].first = key_;
    labels_[labelCount_].second.assign(s);
    labelCount_++;
    return true;
  }
  if (in(Place::Warnings)) {
    if (answer_.WarningCount++ < kMaxWarnings) {
      answer_.Warnings.push_back(SafeNote(s, kMaxNoteBytes));
    }
    return true;
  }
  if (keyIs(Place::Top, "status")) answer_.Status = SafeNote(s, kMaxNoteBytes);
  if (keyIs(Place::Top, "errorType")) answer_.ErrorType = SafeNote(s, kMaxNoteBytes);
  if (keyIs(Place::Top, "error")) answer_.Error = SafeNote(s, kMaxNoteBytes);
  if (keyIs(Place::Data, "resultType")) resultType = s;
  return scalar();
}

// An answer held whole, as one piece.
class WholeSource : public ByteSource {
 public:
  explicit WholeSource(std::string_view body) : body_(body) {}
  std::string_view Next() override { return std::exchange(body_, {}); }

 private:
  std::string_view body_;
};

Error parseError(const rapidjson::ParseResult& r) {
  return Error::New(std::string("the answer is not JSON (") +
                    rapidjson::GetParseError_En(r.Code()) + " at byte " +
                    std::to_string(r.Offset() + 1) + ")");
}

}  // namespace

std::pair<Answer, Error> ReadAnswer(std::string_view body, std::string_view resultType,
                                    const SeriesFunc& onSeries) {
  WholeSource src(body);
  return ReadAnswer(src, resultType, onSeries);
}

std::pair<Answer, Error> ReadAnswer(ByteSource& body, std::string_view resultType,
                                    const SeriesFunc& onSeries) {
  Answer answer;
  PieceStream in(body);
  Handler h(in, onSeries, answer);
  rapidjson::Reader reader;
  // In place: each text decoded into the stream's own room, never into the parser's stack.
  const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseInsituFlag>(in, h);
  if (h.err) return {answer, h.err};
  if (r.IsError()) return {answer, parseError(r)};
  if (answer.Status == "error") {
    return {answer, Error::New(answer.ErrorType + ": " + answer.Error)};
  }
  if (answer.Status != "success") {
    return {answer, Error::New("the answer has no status of success or error")};
  }
  if (!h.sawData) return {answer, Error::New("the answer has no data")};
  if (h.resultType != resultType) {
    return {answer, Error::New("the answer is a " + SafeNote(h.resultType, 40) + ", not a " +
                               std::string(resultType))};
  }
  return {answer, Error()};
}

}  // namespace voltrim::remote
