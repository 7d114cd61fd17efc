#include "base/path.h"

#include <gtest/gtest.h>

namespace voltrim::base {
namespace {

TEST(Path, CleanJoinAndSplit) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/sys//class/./drm/", "/sys/class/drm"},
      {"a/b/../c", "a/c"},
      {"/..", "/"},
      {"../a", "../a"},
      {"", "."},
      {"/a/b/..", "/a"},
      {"//", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
  EXPECT_EQ(JoinPath("/", "voltrim-probe"), "/voltrim-probe");
  EXPECT_EQ(JoinPath("/sys/", "class/drm", "card0"), "/sys/class/drm/card0");
  EXPECT_EQ(DirName("/a/0000:03:00.0"), "/a");
  EXPECT_EQ(DirName("card0"), ".");
  EXPECT_EQ(BaseName("/a/0000:03:00.0/"), "0000:03:00.0");
  EXPECT_EQ(BaseName("/usr/lib/x/voltrim-probe"), "voltrim-probe");
}

}  // namespace
}  // namespace voltrim::base
