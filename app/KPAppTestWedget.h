#pragma once
#include "app/AppDelegateWidget.h"

namespace views {
class Window;
}  // namespace views

// A developer's widget for trying screens by hand; not registered by default, and nothing calls its operations.
class KPAppTestWedget : public AppDelegateWidget {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) override { return true; }
  void applicationDidBecomeActive(Application&) override {}

  void testAppToken() {}
  void testMutlimediaMsg() {}
  void testContacts() {}
  void testNotice() {}
  // A navigation controller holding a new notice-review screen becomes the window's root, and the window is shown.
  void testNoticeReview(views::Window& window);
};
