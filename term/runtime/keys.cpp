#include "term/runtime/keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "lowlevel/utf8.h"

namespace term {
namespace {

// Escape sequences and strings longer than this are junk, not keys: the first kMaxSequence
// bytes are dropped, and the rest of the sequence as it comes, without being kept. The limit
// looks at those first bytes only, so how the bytes are split into reads never matters.
constexpr size_t kMaxSequence = 4096;

using Overlong = KeyDecoder::Overlong;

// The result of looking at the bytes at the start of the buffer.
struct Step {
  enum { Key, Skip, Incomplete } what;
  size_t len = 0;                      // bytes consumed
  std::string key;                     // for Key
  Overlong overlong = Overlong::None;  // the rest of this sequence is still to be dropped
};

Step key(size_t len, std::string name) { return {Step::Key, len, std::move(name)}; }
Step skip(size_t len) { return {Step::Skip, len, {}}; }
Step incomplete() { return {Step::Incomplete, 0, {}}; }
Step overlong(Overlong kind) { return {Step::Skip, kMaxSequence, {}, kind}; }

std::string controlName(unsigned char b) {
  switch (b) {
    case 0x00:
      return "ctrl+@";
    case 0x09:
      return "tab";
    case 0x0d:
      return "enter";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    case 0x7f:
      return "backspace";
    default:
      return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  }
}

// The length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead one.
size_t utf8Length(unsigned char b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

// A character or control key at the start of s (not ESC).
Step plainKey(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x20 || b == 0x7f) return key(1, controlName(b));
  if (b < 0x80) return key(1, std::string(1, static_cast<char>(b)));
  const size_t n = utf8Length(b);
  if (n == 0) return skip(1);
  for (size_t i = 1; i < n && i < s.size(); i++) {
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return skip(1);
  }
  if (s.size() < n) return incomplete();
  // Whole, it is a character unless it is an overlong form, a surrogate or beyond U+10FFFF.
  if (lowlevel::DecodeRune(s).rune < 0) return skip(1);
  return key(n, std::string(s.substr(0, n)));
}

std::string modifiers(int mod) {
  if (mod < 2) return "";
  const int bits = mod - 1;
  std::string p;
  if (bits & 4) p += "ctrl+";
  if (bits & 2) p += "alt+";
  if (bits & 1) p += "shift+";
  return p;
}

std::string letterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    case 'Z':
      return "shift+tab";
    default:
      return "";
  }
}

std::string tildeKey(int code) {
  static constexpr std::array<const char*, 25> names = {
      "",   "home", "insert", "delete", "end", "pgup", "pgdown", "home", "end",
      "",   "",     "f1",     "f2",     "f3",  "f4",   "f5",     "",     "f6",
      "f7", "f8",   "f9",     "f10",    "",    "f11",  "f12"};
  if (code < 0 || code >= static_cast<int>(names.size())) return "";
  return names[code];
}

// Numbers of a parameter string such as "1;5"; missing ones are 0.
std::array<int, 2> params(std::string_view p) {
  std::array<int, 2> v{0, 0};
  size_t i = 0;
  for (char c : p) {
    if (c == ';') {
      if (++i == v.size()) break;
    } else if (c >= '0' && c <= '9' && v[i] < 100000) {
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  return v;
}

bool csiParameter(char c) { return c >= 0x20 && c <= 0x3f; }
bool csiFinal(char c) { return c >= 0x40 && c <= 0x7e; }

// CSI: ESC [ parameters intermediates final.
Step csi(std::string_view s) {
  if (s.size() < 3) return incomplete();
  if (s[2] == 'M') return s.size() < 6 ? incomplete() : skip(6);  // X10 mouse report
  size_t i = 2;
  while (i < s.size() && i < kMaxSequence && csiParameter(s[i])) i++;
  if (i == kMaxSequence) return overlong(Overlong::Csi);
  if (i == s.size()) return incomplete();
  const char final = s[i];
  if (!csiFinal(final)) return skip(i);  // broken sequence: drop what came so far
  const std::string_view p = s.substr(2, i - 2);
  const size_t len = i + 1;
  if (!p.empty() && (p[0] == '<' || p[0] == '=' || p[0] == '>' || p[0] == '?')) return skip(len);
  const auto [first, mod] = params(p);
  if (final == '~') {
    // Bracketed paste is never asked for, so its markers (200 and 201) name no key either.
    std::string name = tildeKey(first);
    return name.empty() ? skip(len) : key(len, modifiers(mod) + name);
  }
  std::string name = letterKey(final);
  if (name.empty()) return skip(len);
  return key(len, modifiers(mod) + name);
}

// Where a control string that goes on at s ends: the bytes to drop, and whether more must
// come first (an ESC at the end may start its ST). BEL and ESC \ end it; any other ESC ends it
// and starts something new.
std::pair<size_t, bool> stringEnd(std::string_view s, size_t from, size_t limit) {
  for (size_t i = from; i < s.size() && i < limit; i++) {
    if (s[i] == '\a') return {i + 1, false};
    if (s[i] == '\x1b') {
      if (i + 1 == s.size()) return {i, true};
      return {s[i + 1] == '\\' ? i + 2 : i, false};
    }
  }
  return {std::min(s.size(), limit), true};
}

// OSC, DCS, APC, PM and SOS strings.
Step controlString(std::string_view s) {
  const auto [end, more] = stringEnd(s, 2, kMaxSequence);
  if (!more) return skip(end);
  return end == kMaxSequence ? overlong(Overlong::String) : incomplete();
}

Step escape(std::string_view s) {
  if (s.size() < 2) return incomplete();
  switch (s[1]) {
    case '[':
      return csi(s);
    case 'O':
      if (s.size() < 3) return incomplete();
      if (std::string name = letterKey(s[2]); !name.empty()) return key(3, name);
      return skip(3);
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      return controlString(s);
    case '\x1b': {
      // ESC ESC [ ... is alt with a sequence; two ESC bytes alone are two presses of esc.
      if (s.size() < 3) return incomplete();
      if (s[2] != '[' && s[2] != 'O') return key(1, "esc");
      Step inner = escape(s.substr(1));
      if (inner.what == Step::Key) inner.key = "alt+" + inner.key;
      if (inner.what != Step::Incomplete) inner.len += 1;
      return inner;
    }
    default: {
      Step inner = plainKey(s.substr(1));
      if (inner.what == Step::Key) inner.key = "alt+" + inner.key;
      if (inner.what != Step::Incomplete) inner.len += 1;
      return inner;
    }
  }
}

// How much of the rest of an overlong sequence s holds: the bytes to drop, and whether the
// sequence goes on past them.
std::pair<size_t, bool> overlongEnd(Overlong kind, std::string_view s) {
  if (kind == Overlong::String) return stringEnd(s, 0, s.size());
  size_t i = 0;
  while (i < s.size() && csiParameter(s[i])) i++;
  if (i == s.size()) return {i, true};
  return {csiFinal(s[i]) ? i + 1 : i, false};
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now,
                      std::vector<std::string>& out) {
  if (bytes.empty()) return;
  // What waited longer than a lone ESC may is settled before the new bytes are looked at.
  if (waiting() && now >= since_ + kEscWait) Expire(out);
  pending_.append(bytes);
  since_ = now;
  decode(out);
}

void KeyDecoder::decode(std::vector<std::string>& out) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    if (overlong_ != Overlong::None) {
      const auto [len, more] = overlongEnd(overlong_, rest);
      pos += len;
      if (more) break;
      overlong_ = Overlong::None;
      continue;
    }
    const Step step = rest[0] == '\x1b' ? escape(rest) : plainKey(rest);
    if (step.what == Step::Incomplete) break;
    if (step.what == Step::Key) out.push_back(step.key);
    overlong_ = step.overlong;
    pos += step.len;
  }
  pending_.erase(0, pos);
}

bool KeyDecoder::waiting() const { return !pending_.empty() || overlong_ != Overlong::None; }

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline() const {
  if (!waiting()) return std::nullopt;
  return since_ + kEscWait;
}

void KeyDecoder::Expire(std::vector<std::string>& out) {
  if (overlong_ == Overlong::None && pending_.find_first_not_of('\x1b') == std::string::npos) {
    for (size_t i = 0; i < pending_.size(); i++) out.emplace_back("esc");
  }
  pending_.clear();
  overlong_ = Overlong::None;
}

}  // namespace term
