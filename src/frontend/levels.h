// The levels past which the dashboard's own views (the fleet lines, the charts) draw a reading
// in the theme's warning and critical colours; below them, in its good colour. The card
// panels keep their one bar colour.
#pragma once

#include <limits>

#include "frontend/view.h"

namespace voltrim::frontend {

// The first values of the warning and the critical level, in the reading's own unit.
struct Levels {
  double warn;
  double critical;
};

inline constexpr double kNoLevel = std::numeric_limits<double>::infinity();

// Utilisation, percent: a card at full load is worth a look, never an alarm.
inline constexpr Levels kUtilLevels{90, kNoLevel};
// Power, percent of the cap: near it, and at it (where the card throttles).
inline constexpr Levels kPowerLevels{90, 100};
// Hottest sensor, degrees Celsius: the GDDR strip's levels.
inline constexpr Levels kTempLevels{70, 85};
// VRAM in use, percent.
inline constexpr Levels kVRAMLevels{80, 95};

// Good, Warn or Bad for the value; Good for a value that is not a number.
Color levelColor(const Theme& t, double value, Levels levels);

}  // namespace voltrim::frontend
