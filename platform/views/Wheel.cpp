/*
 * Converts a touch's vertical travel into whole rows, each move reporting just the change since
 * the last.
 */
#include "platform/views/Wheel.h"

#include <cmath>

namespace views {

int WheelTracking::moved(double y, double rowHeight) {
  if (column_ < 0 || rowHeight <= 0) return 0;
  const double dy = y - startY_;
  if (std::fabs(dy) > 6) dragged_ = true;
  // Truncates toward zero: with 40-high rows, 70 up gives 1 and 30 down gives 0.
  const int steps = static_cast<int>(std::trunc(-dy / rowHeight));
  const int delta = steps - stepsApplied_;
  stepsApplied_ = steps;
  return delta;
}

int WheelTracking::ended(double y, double midY, double rowHeight) {
  if (column_ < 0) return 0;
  column_ = -1;
  if (dragged_ || rowHeight <= 0) return 0;
  return static_cast<int>(std::lround((y - midY) / rowHeight));
}

}  // namespace views
