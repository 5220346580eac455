#include "ui/UiRegistration.h"

void registerUiClasses() {
  static const bool once = [] {
    // The kit's basic parts register here.
    // The kit's input and display parts register here.
    return true;
  }();
  (void)once;
}
