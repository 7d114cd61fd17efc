#include <gtest/gtest.h>

#include "collect/collector.h"

namespace voltrim::collect {
namespace {

TEST(Select, Values) {
  struct {
    const char* value;
    const char* kind;
  } cases[] = {{"", "native"},     {"native", "native"}, {" NATIVE\t", "native"},
               {"probe", "probe"}, {"Probe", "probe"},   {"  probe  ", "probe"}};
  for (auto c : cases) {
    auto [col, err] = Select(c.value);
    ASSERT_FALSE(err) << c.value << ": " << err.Message();
    ASSERT_NE(col, nullptr) << c.value;
    EXPECT_EQ(col->Kind(), c.kind) << c.value;
  }
}

TEST(Select, UnknownValueIsQuotedAsGiven) {
  struct {
    const char* value;
    const char* message;
  } cases[] = {
      {" nativ", "VOLTRIM_COLLECTOR=\" nativ\" is not valid (use \"native\" or \"probe\")"},
      {"auto\n", "VOLTRIM_COLLECTOR=\"auto\\n\" is not valid (use \"native\" or \"probe\")"},
  };
  for (auto c : cases) {
    auto [col, err] = Select(c.value);
    EXPECT_EQ(col, nullptr);
    EXPECT_EQ(err.Message(), c.message);
  }
}

}  // namespace
}  // namespace voltrim::collect
