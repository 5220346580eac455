#pragma once
// Milliseconds since 1970 of a local wall time in the clock's current time zone.
#include <cstdint>

#include "platform/foundation/Clock.h"

namespace notebookstest {

inline std::int64_t localMs(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  foundation::Clock::Fields f;
  f.year = y;
  f.month = mo;
  f.day = d;
  f.hour = h;
  f.minute = mi;
  f.second = s;
  return foundation::Clock::msFromLocalFields(f);
}

}  // namespace notebookstest
