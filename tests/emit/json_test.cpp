// The JSON record against the v2 record of the same snapshot: the same numbers under the same
// names, null exactly where v2 has no reading.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/writer.h"
#include "emit/emit.h"
#include "emit/format.h"
#include "golden_snapshots.h"

namespace voltrim::emit {
namespace {

using Items = std::map<std::string, std::string>;

// The key=value items of a v2 record: one map for the record's own lines, one per card block
// and one per process line. Quoted values are cut at their spaces, which only the name and
// link have; the numbers compared here never are.
struct V2Items {
  Items top;
  std::vector<Items> cards, processes;
};

V2Items readV2(const std::string& text) {
  V2Items r;
  std::istringstream in(text);
  Items* into = &r.top;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("gpu=")) into = &r.cards.emplace_back();
    if (line.starts_with("pid=")) into = &r.processes.emplace_back();
    if (line == "processes:" || line.starts_with("denied_pids=") ||
        line.starts_with("none_visible=")) {
      into = &r.top;
    }
    std::istringstream items(line);
    for (std::string item; items >> item;) {
      const size_t eq = item.find('=');
      if (eq != std::string::npos) (*into)[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  return r;
}

// A JSON value as v2 would write it: numbers as digits, flags as 1 or 0, null as na.
std::string asV2(const rapidjson::Value& v) {
  if (v.IsNull()) return "na";
  if (v.IsBool()) return v.GetBool() ? "1" : "0";
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  if (v.IsString()) return v.GetString();
  return "<not a number>";
}

struct Field {
  const char* key;
  // v2 writes 0 for "no reading" where JSON writes null.
  bool zero_is_none = false;
};

const Field kCardFields[] = {
    {"gpu"},
    {"status"},
    {"util_pct"},
    {"media_pct"},
    {"power_mw"},
    {"pkg_power_mw"},
    {"cap_mw"},
    {"peak_mw"},
    {"energy_mwh"},
    {"fan_rpm", true},
    {"vram_used_bytes", true},
    {"vram_total_bytes", true},
    {"vram_pct", true},
    {"clk_gt_mhz"},
    {"clk_gt_req_mhz"},
    {"clk_media_mhz"},
    {"clk_media_req_mhz"},
    {"temp_core_mC"},
    {"temp_core_stale"},
    {"temp_vram_mC"},
    {"temp_memctl_mC"},
    {"temp_pcie_mC"},
    {"temp_pcie_stale"},
    {"temp_max_mC", true},
    {"gddr_min_mC"},
    {"gddr_avg_mC"},
    {"gddr_max_mC"},
    {"gddr_hot_ch"},
    {"gddr_hot_mC"},
    {"engine_3d_pct"},
    {"engine_blt_pct"},
    {"engine_cmp_pct"},
    {"engine_vid_pct"},
    {"engine_enh_pct"},
};
const Field kProcessFields[] = {
    {"pid"},
    {"gpu"},
    {"vram_bytes"},
    {"engine_3d_pct"},
    {"engine_blt_pct"},
    {"engine_cmp_pct"},
    {"engine_vid_pct"},
    {"engine_enh_pct"},
};

void expectSame(const Field& f, const Items& v2, const rapidjson::Value& json,
                const std::string& where) {
  SCOPED_TRACE(where + " " + f.key);
  ASSERT_TRUE(json.HasMember(f.key));
  ASSERT_TRUE(v2.contains(f.key));
  const std::string want = v2.at(f.key);
  const std::string got = asV2(json[f.key]);
  if (got == "na" && f.zero_is_none) {
    EXPECT_TRUE(want == "na" || want == "0") << want;
  } else {
    EXPECT_EQ(got, want);
  }
}

std::string render(const std::string& format, const snapshot::Snapshot& snap) {
  Effects as_user;
  as_user.effectiveUID = [] { return 1000u; };
  base::StringWriter w;
  Record(w, format, testdata::kGoldenSample, testdata::kGoldenTS, snap, as_user);
  return w.Text();
}

TEST(JSONRecord, CarriesTheNumbersOfV2) {
  std::vector<testdata::GoldenCase> cases = testdata::goldenCases();
  cases.push_back({"example_v1", testdata::exampleV1Snapshot(), 1000, {}});
  for (const auto& c : cases) {
    if (c.name == "impossible") continue;  // below
    const std::string line = render("json", c.snap);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line, LF at its end";
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
    ASSERT_FALSE(doc.HasParseError())
        << c.name << ": " << rapidjson::GetParseError_En(doc.GetParseError());
    const V2Items v2 = readV2(render("v2", c.snap));

    EXPECT_EQ(doc["sample"].GetInt64(), testdata::kGoldenSample);
    EXPECT_EQ(doc["ts_unix_ms"].GetInt64(), testdata::kGoldenTS);
    EXPECT_EQ(asV2(doc["interval_ms"]), v2.top.at("interval_ms")) << c.name;
    EXPECT_EQ(asV2(doc["denied_pids"]), std::to_string(c.snap.DeniedPIDs)) << c.name;
    if (v2.top.contains("denied_pids")) {
      EXPECT_EQ(asV2(doc["denied_pids"]), v2.top.at("denied_pids")) << c.name;
    }
    ASSERT_EQ(std::to_string(doc["cards"].Size()), v2.top.at("cards")) << c.name;
    ASSERT_EQ(doc["processes"].Size(), v2.processes.size()) << c.name;
    for (rapidjson::SizeType i = 0; i < doc["cards"].Size(); i++) {
      for (const auto& f : kCardFields) {
        expectSame(f, v2.cards[i], doc["cards"][i], c.name + " card " + std::to_string(i));
      }
    }
    for (rapidjson::SizeType i = 0; i < doc["processes"].Size(); i++) {
      for (const auto& f : kProcessFields) {
        expectSame(f, v2.processes[i], doc["processes"][i],
                   c.name + " process " + std::to_string(i));
      }
    }
  }
}

// Numbers no collector writes (from a replayed capture) are null, while v2 writes them as
// they came; every other number is v2's.
TEST(JSONRecord, ImpossibleValuesAreNull) {
  const snapshot::Snapshot snap = testdata::impossibleSnapshot();
  rapidjson::Document doc;
  doc.Parse(render("json", snap).c_str());
  ASSERT_FALSE(doc.HasParseError());
  const V2Items v2 = readV2(render("v2", snap));
  EXPECT_EQ(snap.DeniedPIDs, -4);
  EXPECT_TRUE(doc["denied_pids"].IsNull());
  using Keys = std::set<std::string>;
  const Keys card_nulls[] = {
      {"gpu", "util_pct", "media_pct", "vram_pct", "temp_max_mC", "gddr_hot_ch", "engine_3d_pct",
       "engine_blt_pct", "engine_vid_pct", "engine_enh_pct"},
      {"gpu"},
  };
  const Keys process_nulls[] = {
      {"pid", "gpu", "engine_3d_pct", "engine_blt_pct"},
      {"pid", "gpu", "engine_3d_pct"},
  };
  auto check = [](const auto& fields, const Items& items, const rapidjson::Value& json,
                  const Keys& nulls, const std::string& where) {
    for (const Field& f : fields) {
      if (nulls.contains(f.key)) {
        EXPECT_TRUE(json[f.key].IsNull()) << where << " " << f.key;
        EXPECT_NE(items.at(f.key), "na") << where << " " << f.key;
      } else {
        expectSame(f, items, json, where);
      }
    }
  };
  ASSERT_EQ(doc["cards"].Size(), 2u);
  ASSERT_EQ(doc["processes"].Size(), 2u);
  for (rapidjson::SizeType i = 0; i < 2; i++) {
    check(kCardFields, v2.cards[i], doc["cards"][i], card_nulls[i], "card " + std::to_string(i));
    check(kProcessFields, v2.processes[i], doc["processes"][i], process_nulls[i],
          "process " + std::to_string(i));
  }
}

// Names reach JSON as the exposition writes them: invalid UTF-8 and control characters other
// than LF become U+FFFD, and JSON's own escapes do the rest.
TEST(JSONRecord, TextIsValidUTF8WithJSONEscapes) {
  snapshot::Snapshot s;
  snapshot::GPU g;
  g.Name = "B70 \"lab\" \\ \t\n\xff";
  g.Status = "limited";
  g.Reasons = {"PL1", "X\x1b"};
  s.GPUs = {g};
  snapshot::Process p;
  p.PID = 1;
  p.Name = "bad\xc3 \xc2\x9b ok \xc3\xbc";
  s.Processes = {p};
  const std::string line = render("json", s);
  EXPECT_NE(line.find(R"("name":"B70 \"lab\" \\ )"
                      "\xEF\xBF\xBD"
                      R"(\n)"
                      "\xEF\xBF\xBD\""),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(R"("reasons":["PL1","X)"
                      "\xEF\xBF\xBD\"]"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"name\":\"bad\xEF\xBF\xBD \xEF\xBF\xBD ok \xc3\xbc\""), std::string::npos)
      << line;
}

}  // namespace
}  // namespace voltrim::emit
