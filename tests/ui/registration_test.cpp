#include <gtest/gtest.h>

#include "ui/UiRegistration.h"

// Registration runs at every start; a second call must be harmless.
TEST(UiRegistration, IsIdempotent) {
  registerUiClasses();
  registerUiClasses();
  SUCCEED();
}
