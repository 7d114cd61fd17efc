#include "base/proc_stat.h"

#include <gtest/gtest.h>

#include "fixtures/tree.h"

namespace voltrim::base {
namespace {

TEST(ParseStartTicks, FromTheStatLine) {
  // The command name may hold parentheses and spaces: the last ")" ends it.
  EXPECT_EQ(ParseStartTicks(fixtures::StatText("42", "a) (b c", 1234567)), 1234567u);
  EXPECT_EQ(ParseStartTicks("42 (x) S 1 2 3"), 0u);
  EXPECT_EQ(ParseStartTicks("no parenthesis"), 0u);
  EXPECT_EQ(ParseStartTicks(""), 0u);
}

}  // namespace
}  // namespace voltrim::base
