#include "remote/selector.h"

#include <cctype>

namespace voltrim::remote {

using base::Error;

namespace {

// Reads the matcher list token by token; the first fault is the error.
class MatcherReader {
 public:
  explicit MatcherReader(std::string_view text) : s_(text) {}

  Error Read(std::string& out) {
    skipSpace();
    if (!take('{')) return fault("it must start with {");
    for (;;) {
      skipSpace();
      if (take('}')) break;
      if (Error e = matcher(out)) return e;
      skipSpace();
      if (take('}')) break;
      if (!take(',')) return fault("expected , or } after a matcher");
    }
    skipSpace();
    if (i_ != s_.size()) return fault("nothing may follow the closing }");
    return Error();
  }

 private:
  Error matcher(std::string& out) {
    const size_t start = i_;
    if (i_ == s_.size() || !(std::isalpha(at()) || at() == '_')) {
      return fault("expected a label name");
    }
    while (i_ < s_.size() && (std::isalnum(at()) || at() == '_')) i_++;
    const std::string_view name = s_.substr(start, i_ - start);
    if (name == "__name__") return fault("the metric name is chosen by voltrim, not by --match");
    skipSpace();
    const size_t op = i_;
    if (!take('=') && !(take('!') && (take('=') || take('~')))) {
      return fault("expected =, !=, =~ or !~ after " + std::string(name));
    }
    if (i_ == op + 1 && s_[op] == '=') take('~');
    const std::string_view oper = s_.substr(op, i_ - op);
    skipSpace();
    const size_t lit = i_;
    if (Error e = quoted()) return e;
    if (!out.empty()) out += ',';
    out.append(name).append(oper).append(s_.substr(lit, i_ - lit));
    return Error();
  }

  // A string as PromQL writes it: "..." or '...' with backslash escapes, or `...` raw.
  Error quoted() {
    if (i_ == s_.size() || (at() != '"' && at() != '\'' && at() != '`')) {
      return fault("expected a quoted value");
    }
    const char quote = s_[i_++];
    while (i_ < s_.size() && s_[i_] != quote) {
      if (quote != '`' && at() == '\n') return fault("a value may not span lines");
      if (quote != '`' && at() == '\\') {
        if (Error e = escape(quote)) return e;
        continue;
      }
      i_++;
    }
    if (!take(quote)) return fault("a value is not closed");
    return Error();
  }

  // One escape sequence, at the backslash.
  Error escape(char quote) {
    i_++;
    if (i_ == s_.size()) return fault("a value is not closed");
    const char c = s_[i_++];
    const std::string_view simple = "abfnrtv\\";
    if (simple.find(c) != std::string_view::npos || c == quote) return Error();
    size_t digits = 0;
    int base = 16;
    if (c >= '0' && c <= '7') {
      digits = 2, base = 8;  // the first of three octal digits is read
    } else if (c == 'x') {
      digits = 2;
    } else if (c == 'u') {
      digits = 4;
    } else if (c == 'U') {
      digits = 8;
    } else {
      return fault("unknown escape \\" + std::string(1, c));
    }
    for (size_t k = 0; k < digits; k++) {
      if (i_ == s_.size() || !isDigit(at(), base)) return fault("bad escape");
      i_++;
    }
    return Error();
  }

  static bool isDigit(unsigned char c, int base) {
    return base == 8 ? (c >= '0' && c <= '7') : std::isxdigit(c) != 0;
  }

  unsigned char at() const { return static_cast<unsigned char>(s_[i_]); }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      i_++;
      return true;
    }
    return false;
  }
  void skipSpace() {
    while (i_ < s_.size() && std::isspace(at())) i_++;
  }
  Error fault(const std::string& what) const {
    return Error::New(what + " (at byte " + std::to_string(i_ + 1) + ")");
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::pair<Selector, Error> Selector::Parse(std::string_view text) {
  Selector sel;
  MatcherReader reader(text);
  if (Error e = reader.Read(sel.matchers_)) return {Selector(), e};
  return {sel, Error()};
}

Selector Selector::With(const std::string& matcher) const {
  Selector s;
  s.matchers_ = matchers_.empty() ? matcher : matcher + "," + matchers_;
  return s;
}

std::string Selector::Of(std::string_view metric, std::string_view more) const {
  std::string out(metric);
  out += '{';
  out += more;
  if (!more.empty() && !matchers_.empty()) out += ',';
  out += matchers_;
  out += '}';
  return out;
}

}  // namespace voltrim::remote
