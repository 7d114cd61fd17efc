#include "remote/history.h"

#include <gtest/gtest.h>

namespace voltrim::remote {
namespace {

// One answer of the history query: each card's points as the charts keep them, a step
// without a reading left out, VRAM without a reading below zero.
TEST(HistoryBuilder, PointsPerCardFromOneMatrix) {
  std::string body = R"({"status":"success","data":{"resultType":"matrix","result":[
    {"metric":{"instance":"b","gpu":"0","voltrim_field":"util"},"values":[[100,"10"],[102,"20"],[104,"30"]]},
    {"metric":{"instance":"b","gpu":"0","voltrim_field":"power"},"values":[[100,"1000"],[104,"3000"]]},
    {"metric":{"instance":"b","gpu":"0","voltrim_field":"vram"},"values":[[104,"12.5"]]},
    {"metric":{"instance":"a","gpu":"3","voltrim_field":"temp"},"values":[[102,"55000"],[103,"1"],[104,"NaN"]]},
    {"metric":{"instance":"a","gpu":"x","voltrim_field":"temp"},"values":[[102,"1"]]},
    {"metric":{"instance":"a","gpu":"3","voltrim_field":"other"},"values":[[102,"1"]]}
  ]}})";
  HistoryBuilder b(100'000, 2'000, 3);
  auto [answer, err] = ReadAnswer(body, "matrix", [&](const Series& s) { return b.Add(s); });
  ASSERT_FALSE(err) << err.Message();
  const FleetHistory h = b.Finish();

  EXPECT_EQ(h.FromMS, 100'000);
  EXPECT_EQ(h.ToMS, 104'000);
  ASSERT_EQ(h.Cards.size(), 2U);
  EXPECT_EQ(h.Cards[0].Instance, "a");
  EXPECT_EQ(h.Cards[0].Index, 3);
  EXPECT_EQ(h.Cards[0].Points, (std::vector<HistoryPoint>{{102'000, 0, 0, 55000, -1}}));
  EXPECT_EQ(h.Cards[1].Instance, "b");
  EXPECT_EQ(h.Cards[1].Points, (std::vector<HistoryPoint>{{100'000, 10, 1000, 0, -1},
                                                          {102'000, 20, 0, 0, -1},
                                                          {104'000, 30, 3000, 0, 12.5}}));
  // Off the steps (103), not a number, no card number, no field of a chart.
  EXPECT_EQ(h.Notes,
            std::vector<std::string>{
                "4 samples are left out: not finite numbers, out of range or badly labelled"});
}

}  // namespace
}  // namespace voltrim::remote
