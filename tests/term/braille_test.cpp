#include "term/style/braille.h"

#include <gtest/gtest.h>

#include "term/style/text.h"

namespace term {
namespace {

// Columns fill from the bottom dot up, each on its own side of the cell.
TEST(Braille, ColumnsFillFromTheBottom) {
  struct Case {
    int left, right;
    const char* want;
  } cases[] = {
      {0, 0, "\u2800"}, {1, 0, "\u2840"}, {2, 0, "\u2844"}, {4, 0, "\u2847"},  {0, 1, "\u2880"},
      {0, 4, "\u28B8"}, {4, 4, "\u28FF"}, {3, 2, "\u28E6"}, {-1, 9, "\u28B8"},  // clamped to the
                                                                                // cell
  };
  for (const auto& c : cases) {
    const std::string got = BrailleColumns(c.left, c.right);
    EXPECT_EQ(got, c.want) << c.left << "," << c.right;
    EXPECT_EQ(Width(got), 1);
  }
}

}  // namespace
}  // namespace term
