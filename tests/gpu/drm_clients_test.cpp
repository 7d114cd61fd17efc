#include "gpu/drm_clients.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace voltrim::gpu {
namespace {

// Header and rows as the DRM core prints them, with and without the name and id columns.
std::string header(bool withID) {
  char buf[256];
  if (withID) {
    std::snprintf(buf, sizeof buf, "%20s %5s %3s master a %5s %10s %*s %20s\n", "command", "tgid",
                  "dev", "uid", "magic", 64, "name", "id");
  } else {
    std::snprintf(buf, sizeof buf, "%20s %5s %3s master a %5s %10s\n", "command", "tgid", "dev",
                  "uid", "magic");
  }
  return buf;
}

std::string row(bool withID, const char* command, int tgid, unsigned long long id,
                const char* name = "<unset>") {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, "%20s %5d %3d   %c    %c %5d %10u", command, tgid, 128,
                        'n', 'y', 1000, 0u);
  if (withID) std::snprintf(buf + n, sizeof buf - n, " %*s %20llu", 64, name, id);
  return std::string(buf) + "\n";
}

TEST(DrmClients, Parse) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    bool withID;
    std::vector<std::pair<int64_t, uint64_t>> rows;  // tgid, id
  };
  const std::string idHead = header(true), tgidHead = header(false);
  const std::vector<Case> cases = {
      {"ids",
       idHead + row(true, "llama-server", 4242, 17) + row(true, "Xwayland", 880, 3, "gl"),
       true,
       true,
       {{4242, 17}, {880, 3}}},
      {"commands with spaces and digits, owner gone",
       idHead + row(true, "Web Content", 31, 18446744073709551615ull) +
           row(true, "tmux: server 2 3", 7, 9) + row(true, "<unknown>", 9999, 10),
       true,
       true,
       {{31, 18446744073709551615ull}, {7, 9}, {9999, 10}}},
      {"tgids",
       tgidHead + row(false, "vkcube", 12, 0) + row(false, "gst launch 1", 13, 0),
       true,
       false,
       {{12, 0}, {13, 0}}},
      {"empty command", tgidHead + row(false, "", 12, 0), true, false, {{12, 0}}},
      {"newlines in commands",
       idHead + row(true, "x\ny", 42, 5) + row(true, "\n", 43, 6) + row(true, "\n\n\nz", 44, 7),
       true,
       true,
       {{42, 5}, {43, 6}, {44, 7}}},
      {"piece of a command that looks like a row",
       tgidHead + row(false, "1 1 n y 0 0\nab", 42, 0),
       true,
       false,
       {{42, 0}}},
      {"row narrower than the command column", tgidHead + "x 12 128 n y 0 0\n", false, false, {}},
      {"piece of a command at the end",
       tgidHead + row(false, "a", 1, 0) + "     x",
       false,
       false,
       {}},
      {"empty list", idHead, true, true, {}},
      {"empty list, no newline", tgidHead.substr(0, tgidHead.size() - 1), true, false, {}},
      {"nothing", "", false, false, {}},
      {"garbage", "hello world\n", false, false, {}},
      {"a column less", "command tgid dev master a uid\n", false, false, {}},
      {"a column more", "command tgid dev master a uid magic name id flags\n", false, false, {}},
      {"id without name", "command tgid dev master a uid magic id\n", false, false, {}},
      {"garbage row", idHead + "this is not a row at all\n", false, false, {}},
      {"truncated row", tgidHead + "        llama-server  4242 128   n", false, false, {}},
      {"row cut before its id",
       idHead + row(true, "a", 1, 2).substr(0, row(true, "a", 1, 2).size() - 22),
       false,
       false,
       {}},
      {"row of the other layout", idHead + row(false, "vkcube", 12, 0), false, false, {}},
      {"flag that is no flag", tgidHead + "x 12 128 maybe y 0 0\n", false, false, {}},
  };
  for (const Case& c : cases) {
    DrmClientList list;
    list.rows.resize(5);  // the storage of an earlier list is reused, its rows are not kept
    ASSERT_EQ(parseDrmClients(c.text, list), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(list.withID, c.withID) << c.name;
    std::vector<std::pair<int64_t, uint64_t>> got;
    for (const auto& r : list.rows) got.emplace_back(r.tgid, r.id);
    EXPECT_EQ(got, c.rows) << c.name;
  }
}

}  // namespace
}  // namespace voltrim::gpu
