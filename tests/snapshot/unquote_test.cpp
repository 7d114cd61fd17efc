#include <gtest/gtest.h>

#include "snapshot/parse_internal.h"

namespace voltrim::snapshot {
namespace {

// Escapes the writers never produce, and values cut off, read as leniently as they can.
TEST(Unquote, OddInputStaysAsWritten) {
  struct {
    std::string line;  // what follows the opening quote
    std::string value;
    size_t next;
  } cases[] = {
      {R"(a\"b" rest)", "a\"b", 5},
      {R"(\q\x4\u12\U0000d800")", R"(\q\x4\u12\U0000d800)", 20},
      {R"(\x41\u00e9\U0001F600")", "A\u00e9\U0001F600", 21},
      // Hex escapes take digits only: no sign, no 0x, no space.
      {R"(\x+1\u-041\u0x41\x 1")", R"(\x+1\u-041\u0x41\x 1)", 21},
      {R"(no end \)", R"(no end \)", 8},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    auto [value, next] = unquoteAt(c.line, 0);
    EXPECT_EQ(value, c.value) << c.line;
    EXPECT_EQ(next, c.next) << c.line;
  }
}

TEST(Unquote, ItemsOfALine) {
  RawMap m;
  mergeTokens(m, R"(gpu=0 name="x\" power_mw=9" bare pci= link="Gen5 x16)");
  EXPECT_EQ(m,
            (RawMap{{"gpu", "0"}, {"name", "x\" power_mw=9"}, {"pci", ""}, {"link", "Gen5 x16"}}));
}

}  // namespace
}  // namespace voltrim::snapshot
