/*
 * Colours a reading by testing critical before warn, so past both means Bad.
 */
#include "frontend/levels.h"

namespace voltrim::frontend {

Color levelColor(const Theme& t, double value, Levels levels) {
  if (value >= levels.critical) return t.Bad;
  if (value >= levels.warn) return t.Warn;
  return t.Good;
}

}  // namespace voltrim::frontend
