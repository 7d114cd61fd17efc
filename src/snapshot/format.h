// Display text for snapshot values. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace voltrim::snapshot {

std::string Watts(int64_t mw);                // "150W"; 0 or below gives "0W"
std::string Celsius(int64_t mc, bool stale);  // "46°C", "~46°C" when stale
std::string HumanBytes(uint64_t b);           // "1.5K", "100K", "32.0G" (units of 1024)
std::string Percent(double p);                // "12%"; negative gives "0%"
// Microjoules in watt-hours, to three significant figures or whole: "0.42", "12.3", "1234".
std::string WattHoursNumber(uint64_t uj);
std::string WattHours(uint64_t uj);  // the same with its unit: "12.3Wh"
std::string ReasonsText(const std::vector<std::string>& reasons);  // "PL1,THERM" or "none"

}  // namespace voltrim::snapshot
