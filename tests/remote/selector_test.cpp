#include "remote/selector.h"

#include <gtest/gtest.h>

#include "remote/queries.h"

namespace voltrim::remote {
namespace {

TEST(Selector, KeepsEachMatcherAsWritten) {
  struct {
    const char* text;
    const char* matchers;
  } cases[] = {
      {"{}", ""},
      {" { } ", ""},
      {R"({job="gpu",rack="r12"})", R"(job="gpu",rack="r12")"},
      {"{ job = \"gpu\" ,\n rack !~ 'r1[0-9]', }", R"(job="gpu",rack!~'r1[0-9]')"},
      {R"({a=~"x|y",b!="",c=`raw\d`})", R"(a=~"x|y",b!="",c=`raw\d`)"},
      {R"({name="a\"b\\c\n\x41\101\u00e9\U0001F600"})",
       R"(name="a\"b\\c\n\x41\101\u00e9\U0001F600")"},
      {R"({_x1="}{,"})", R"(_x1="}{,")"},
  };
  for (const auto& c : cases) {
    auto [sel, err] = Selector::Parse(c.text);
    ASSERT_FALSE(err) << c.text << ": " << err.Message();
    EXPECT_EQ(sel.Matchers(), c.matchers) << c.text;
  }
}

TEST(Selector, RefusesWhatIsNoMatcherList) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "it must start with { (at byte 1)"},
      {R"(job="gpu")", "it must start with { (at byte 1)"},
      {R"(up{job="gpu"})", "it must start with { (at byte 1)"},
      {R"({job="gpu"} or vector(1))", "nothing may follow the closing } (at byte 13)"},
      {R"({job="gpu")", "expected , or } after a matcher (at byte 11)"},
      {R"({job="gpu" rack="r"})", "expected , or } after a matcher (at byte 12)"},
      {R"({job=gpu})", "expected a quoted value (at byte 6)"},
      {R"({job=="gpu"})", "expected a quoted value (at byte 6)"},
      {R"({job~"gpu"})", "expected =, !=, =~ or !~ after job (at byte 5)"},
      {R"({1job="gpu"})", "expected a label name (at byte 2)"},
      {R"({,})", "expected a label name (at byte 2)"},
      {R"({job="gpu)", "a value is not closed (at byte 10)"},
      {"{job=\"g\npu\"}", "a value may not span lines (at byte 8)"},
      {R"({job="g\qpu"})", "unknown escape \\q (at byte 10)"},
      {R"({job="\x4"})", "bad escape (at byte 10)"},
      {R"({job='it\"s'})", "unknown escape \\\" (at byte 11)"},
      {R"({__name__="up"})", "the metric name is chosen by voltrim, not by --match (at byte 10)"},
  };
  for (const auto& c : cases) {
    auto [sel, err] = Selector::Parse(c.text);
    EXPECT_EQ(err.Message(), c.want) << c.text;
  }
}

// The user's matchers narrow every series a query selects, and a selector of none changes
// nothing.
TEST(Selector, GoesIntoEverySeriesOfAQuery) {
  auto [sel, err] = Selector::Parse(R"({job="gpu"})");
  ASSERT_FALSE(err);
  EXPECT_EQ(sel.Of("up"), R"(up{job="gpu"})");
  EXPECT_EQ(sel.Of("", R"(__name__=~"b70_.+")"), R"({__name__=~"b70_.+",job="gpu"})");
  EXPECT_EQ(Selector().Of("up"), "up{}");
  EXPECT_EQ(Selector().Of("up", R"(a="1")"), R"(up{a="1"})");
  EXPECT_EQ(sel.With(R"(instance="h")").Of("up"), R"(up{instance="h",job="gpu"})");

  for (const std::string& q : {CardQuery(sel), IdentityQuery(sel), ProcessQuery(sel),
                               HostQuery(sel, std::chrono::minutes(20)), HistoryQuery(sel)}) {
    size_t selectors = 0, narrowed = 0;
    for (size_t at = q.find('{'); at != std::string::npos; at = q.find('{', at + 1)) {
      selectors++;
      narrowed += q.substr(at, q.find('}', at) - at).ends_with(R"(job="gpu")") ? 1 : 0;
    }
    EXPECT_GT(selectors, 0U) << q;
    EXPECT_EQ(narrowed, selectors) << q;
  }
}

}  // namespace
}  // namespace voltrim::remote
