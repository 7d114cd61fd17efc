#include "term/runtime/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Keys = std::vector<std::string>;
using Clock = KeyDecoder::Clock;

// Feeds the chunks as separate reads, then lets the wait for more bytes run out.
Keys decode(const std::vector<std::string>& chunks) {
  KeyDecoder d;
  Keys out;
  for (const auto& c : chunks) d.Feed(c, Clock::now(), out);
  if (d.Deadline()) d.Expire(out);
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  Keys want;
};

const std::vector<Case> kCases = {
    {"printable", "q+=-_?", {"q", "+", "=", "-", "_", "?"}},
    {"upper case stays", "QP", {"Q", "P"}},
    {"ctrl+c is a key", "\x03", {"ctrl+c"}},
    {"controls",
     std::string("\r\t\x7f\x01\x1a", 5),
     {"enter", "tab", "backspace", "ctrl+a", "ctrl+z"}},
    {"nul", std::string(1, '\0'), {"ctrl+@"}},
    {"lone esc", "\x1b", {"esc"}},
    {"two esc", "\x1b\x1b", {"esc", "esc"}},
    {"csi arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
    {"ss3 arrows and f1", "\x1bOA\x1bOP", {"up", "f1"}},
    {"modified arrow", "\x1b[1;5C", {"ctrl+right"}},
    {"tilde keys", "\x1b[3~\x1b[5~\x1b[15~\x1b[24~", {"delete", "pgup", "f5", "f12"}},
    {"shift tab", "\x1b[Z", {"shift+tab"}},
    {"alt letter", "\x1bq", {"alt+q"}},
    {"alt arrow", "\x1b\x1b[A", {"alt+up"}},
    {"unknown csi is no key", "\x1b[99x", {}},
    {"focus report ignored", "\x1b[I\x1b[O", {}},
    {"sgr mouse ignored", "\x1b[<0;12;5M\x1b[<0;12;5m", {}},
    {"x10 mouse ignored", "\x1b[M !!q", {"q"}},
    // Bracketed paste is never turned on: its markers are no keys, and what comes between them
    // is typed keys like any other.
    {"paste markers dropped", "a\x1b[200~q\x1b[A\x1b[201~b", {"a", "q", "up", "b"}},
    {"osc reply ignored", "\x1b]11;rgb:0000/0000/0000\x07q", {"q"}},
    {"osc with st", "\x1b]11;x\x1b\\q", {"q"}},
    {"utf-8 characters", "é€😀", {"é", "€", "😀"}},
    {"invalid utf-8 dropped", "\xff\xc3q\xed\xa0\x80r", {"q", "r"}},
    {"unfinished csi is never esc", "\x1b[1;", {}},
    {"unfinished utf-8 dropped", "\xe2\x82", {}},
    // Too long to be keys: dropped to their end, what follows is keys again.
    {"overlong csi", "\x1b[" + std::string(5000, '1') + "~x", {"x"}},
    {"overlong osc", "\x1b]" + std::string(5000, 'q') + "\x07x", {"x"}},
    {"overlong osc with st", "\x1b]" + std::string(5000, 'q') + "\x1b\\x", {"x"}},
    {"overlong alt csi", "\x1b\x1b[" + std::string(5000, ';') + "Ax", {"x"}},
};

TEST(KeyDecoder, DecodesWholeReads) {
  for (const auto& c : kCases) {
    EXPECT_EQ(decode({c.bytes}), c.want) << c.name;
  }
}

// Every key comes out the same when the bytes arrive one read per byte.
TEST(KeyDecoder, DecodesBytesSplitAcrossReads) {
  for (const auto& c : kCases) {
    std::vector<std::string> chunks;
    for (char b : c.bytes) chunks.emplace_back(1, b);
    EXPECT_EQ(decode(chunks), c.want) << c.name;
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheRestOfASequence) {
  KeyDecoder d;
  Keys out;
  const auto t0 = Clock::now();
  d.Feed("\x1b", t0, out);
  EXPECT_THAT(out, IsEmpty());
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), t0 + kEscWait);
  // The rest of an arrow key arrives within the wait: an arrow, never esc.
  d.Feed("[A", t0 + kEscWait / 2, out);
  EXPECT_THAT(out, ElementsAre("up"));
  EXPECT_FALSE(d.Deadline());

  d.Feed("\x1b", t0, out);
  d.Expire(out);
  EXPECT_THAT(out, ElementsAre("up", "esc"));
  EXPECT_FALSE(d.Deadline());
}

TEST(KeyDecoder, NothingIsHeldBackAfterACompleteKey) {
  KeyDecoder d;
  Keys out;
  d.Feed("q\x1b[A", Clock::now(), out);
  EXPECT_THAT(out, ElementsAre("q", "up"));
  EXPECT_FALSE(d.Deadline());
}

// A terminal left in bracketed-paste mode by another program sends the start marker before
// anything pasted: the next q is still a q.
TEST(KeyDecoder, AStrayPasteMarkerLocksNoKey) {
  KeyDecoder d;
  Keys out;
  d.Feed("\x1b[200~", Clock::now(), out);
  EXPECT_FALSE(d.Deadline());
  d.Feed("q", Clock::now(), out);
  EXPECT_THAT(out, ElementsAre("q"));
}

// Whatever unfinished sequence or character came before, a key typed once the wait for a lone
// ESC has passed is that key.
TEST(KeyDecoder, AnUnfinishedSequenceWaitsNoLongerThanALoneEsc) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"esc", "\x1b"},
      {"two esc", "\x1b\x1b"},
      {"csi", "\x1b["},
      {"csi parameters", "\x1b[1;"},
      {"ss3", "\x1bO"},
      {"osc", "\x1b]11;rgb:"},
      {"dcs", "\x1bPq"},
      {"osc and esc", "\x1b]0;x\x1b"},
      {"utf-8", "\xf0\x9f\x98"},
      {"overlong csi", "\x1b[" + std::string(5000, '1')},
      {"overlong osc", "\x1b]" + std::string(5000, 'q')},
  };
  for (const auto& [name, bytes] : cases) {
    KeyDecoder d;
    Keys out;
    const auto t0 = Clock::now();
    d.Feed(bytes, t0, out);
    ASSERT_TRUE(d.Deadline()) << name;
    EXPECT_EQ(*d.Deadline(), t0 + kEscWait) << name;
    d.Feed("q", t0 + kEscWait, out);
    ASSERT_FALSE(out.empty()) << name;
    EXPECT_EQ(out.back(), "q") << name;
  }
}

}  // namespace
}  // namespace term
