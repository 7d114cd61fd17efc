#include "bad_answers.h"

#include <cctype>
#include <memory>

namespace voltrim::remote {

std::string series(const Labels& labels, const std::string& value) {
  std::string out = "{\"metric\":{";
  for (const auto& [k, v] : labels) {
    if (out.back() != '{') out += ',';
    out += "\"" + k + "\":\"" + v + "\"";
  }
  return out + "},\"value\":[1750000000.5,\"" + value + "\"]}";
}

std::string vectorOf(const std::vector<std::string>& items, const std::string& extra) {
  std::string out = R"({"status":"success","data":{"resultType":"vector","result":[)";
  for (size_t i = 0; i < items.size(); i++) out += (i ? "," : "") + items[i];
  return out + "]}" + extra + "}";
}

std::string goodAnswer(const std::string& query) {
  if (query.find("voltrim_fact") != std::string::npos) {
    return vectorOf({series({{"instance", "h1"}, {"voltrim_fact", "newest"}}, "1750000000"),
                     series({{"instance", "h1"}, {"voltrim_fact", "samples"}}, "300")});
  }
  if (query.find("pci, name") != std::string::npos) {
    return vectorOf({series(
        {{"instance", "h1"}, {"gpu", "0"}, {"pci", "0000:03:00.0"}, {"name", "Intel Arc Pro B70"}},
        "250000")});
  }
  if (query.find("b70_process") != std::string::npos) {
    return vectorOf({series({{"__name__", "b70_processes_denied"}, {"instance", "h1"}}, "0")});
  }
  return vectorOf({series(
      {{"__name__", "b70_gpu_power_milliwatts"}, {"instance", "h1"}, {"gpu", "0"}}, "123000")});
}

bool isCardQuery(const std::string& q) { return q.find("b70_gpu_.+") != std::string::npos; }

namespace {

std::string nested(int depth) {
  return R"({"status":"success","data":{"x":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}}";
}

// An answer of a million series (a thousand cards, a thousand times over), made as it is
// sent.
std::function<std::string()> millionSeries() {
  std::string block;
  for (int k = 0; k < 1000; k++) {
    block += "," + series({{"__name__", "b70_gpu_power_milliwatts"},
                           {"instance", "h1"},
                           {"gpu", std::to_string(k)}},
                          "1");
  }
  auto sent = std::make_shared<int>(0);
  return [sent, block]() -> std::string {
    const int n = (*sent)++;
    if (n == 1000) return "]}}";
    if (n > 1000) return "";
    if (n > 0) return block;
    return R"({"status":"success","data":{"resultType":"vector","result":[)" + block.substr(1);
  };
}

}  // namespace

std::vector<BadCase> BadCases() {
  return {
      {"not JSON", [](auto&) { return FakeReply{.body = "<html>busy</html>"}; },
       "the answer is not JSON (Invalid value. at byte 1)"},
      {"truncated JSON", [](auto&) { return FakeReply{.body = R"({"status":"success","data":{)"}; },
       "the answer is not JSON"},
      {"no data", [](auto&) { return FakeReply{.body = R"({"status":"success"})"}; },
       "the answer has no data"},
      {"matrix for a vector",
       [](auto&) {
         return FakeReply{.body =
                              R"({"status":"success","data":{"resultType":"matrix","result":[]}})"};
       },
       "the answer is a matrix, not a vector"},
      {"scalar for a vector",
       [](auto&) {
         return FakeReply{
             .body = R"({"status":"success","data":{"resultType":"scalar","result":[1,"1"]}})"};
       },
       "the result is not a list of series"},
      {"sample without value",
       [](auto&) { return FakeReply{.body = vectorOf({R"({"metric":{},"value":[1]})"})}; },
       "a sample is not [time, value]"},
      {"not an object", [](auto&) { return FakeReply{.body = "[1,2]"}; },
       "the answer is not an object"},
      {"nested deeply", [](auto&) { return FakeReply{.body = nested(100000)}; },
       "the answer is nested too deeply"},
      {"error status 400",
       [](auto&) {
         return FakeReply{
             .status = 400,
             .body =
                 R"({"status":"error","errorType":"bad_data","error":"parse error at char 3"})"};
       },
       "answered 400: bad_data: parse error at char 3"},
      {"error status 503",
       [](auto&) {
         return FakeReply{.status = 503, .body = "Service Unavailable\n<html>...</html>"};
       },
       "answered 503: Service Unavailable"},
      {"unauthorised", [](auto&) { return FakeReply{.status = 401}; },
       "answered 401 (check the credentials)"},
      {"error text with escapes",
       [](auto&) {
         return FakeReply{
             .status = 422,
             .body = R"({"status":"error","errorType":"execution","error":"a\u001b[2Jb\nc"})"};
       },
       "answered 422: execution: a\xef\xbf\xbd[2Jb\xef\xbf\xbd"
       "c"},
      {"never answers", [](auto&) { return FakeReply{.silent = true}; }, "no answer within 300 ms",
       true, 0, std::chrono::milliseconds(300)},
      // About 80 MB: the transfer ends at the limit, the answer is never read whole. Reading
      // 32 MiB takes a sanitized build on a busy machine longer than a refresh's 10 s: the
      // case is about the limit, not the time.
      {"a million series", [](auto&) { return FakeReply{.pieces = millionSeries()}; },
       "the answer is larger than 32 MiB: narrow it with --match", true, 48U << 20,
       std::chrono::seconds(120)},
      {"more cards than shown",
       [](const std::string& q) {
         std::vector<std::string> cards;
         for (int i = 0; i <= 4096; i++) {
           cards.push_back(series({{"__name__", "b70_gpu_power_milliwatts"},
                                   {"instance", "h1"},
                                   {"gpu", std::to_string(i)}},
                                  "1"));
         }
         return FakeReply{.body = isCardQuery(q) ? vectorOf(cards) : goodAnswer(q)};
       },
       "the answer has more than 4096 cards: narrow it with --match"},
      {"partial with warnings",
       [](const std::string& q) {
         std::string body = goodAnswer(q);
         if (isCardQuery(q))
           body.insert(body.size() - 1, R"(,"warnings":["remote store r2 timed out"])");
         return FakeReply{.body = body};
       },
       "Prometheus warns: remote store r2 timed out", false},
      {"NaN and +Inf",
       [](const std::string& q) {
         const Labels card{{"instance", "h1"}, {"gpu", "0"}};
         auto with = [&](const char* family) {
           Labels l = card;
           l["__name__"] = family;
           return l;
         };
         return FakeReply{
             .body = isCardQuery(q) ? vectorOf({series(with("b70_gpu_power_milliwatts"), "NaN"),
                                                series(with("b70_gpu_utilization_percent"), "+Inf"),
                                                series(with("b70_gpu_fan_rpm"), "-Inf"),
                                                series(with("b70_gpu_pcie_link_width"), "1e300")})
                                    : goodAnswer(q)};
       },
       "4 samples are left out: not finite numbers, out of range or badly labelled", false},
  };
}

std::string BadCaseName(const ::testing::TestParamInfo<BadCase>& p) {
  std::string name = p.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

}  // namespace voltrim::remote
