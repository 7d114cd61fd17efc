// The host lines of a server's fleet: fields kept by priority as the line narrows.
#include "frontend/hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet_fixtures.h"

namespace voltrim::frontend {
namespace {

// Name, cards, power, hottest, age: "gpu-a:9100", "3 cards", "pwr 289W", "hot 73°C",
// "missing 2m10s" at their widest, two cells between two fields.
TEST(HostFieldCells, KeepsFieldsByPriority) {
  const auto hosts = *testing::fleetModel(120, 40).shown.remote->hosts;
  const struct {
    int cells;
    std::vector<int> want;
  } cases[] = {
      {200, {10, 7, 8, 8, 13}}, {54, {10, 7, 8, 8, 13}}, {53, {10, 7, 0, 8, 13}},
      {44, {10, 7, 0, 8, 13}},  {34, {10, 7, 0, 0, 13}}, {25, {10, 0, 0, 0, 13}},
      {24, {10, 0, 0, 0, 0}},   {5, {5, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(hostFieldCells(hosts, c.cells), c.want) << c.cells;

  // A long name yields to the other fields down to twelve cells, and takes what they leave.
  auto named = hosts;
  named[0].Instance = std::string(40, 'h');
  EXPECT_EQ(hostFieldCells(named, 40), (std::vector<int>{16, 7, 0, 0, 13}));
  EXPECT_EQ(hostFieldCells(named, 100), (std::vector<int>{40, 7, 8, 8, 13}));
}

}  // namespace
}  // namespace voltrim::frontend
