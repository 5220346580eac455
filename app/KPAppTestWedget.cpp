/*
 * Replaces a window's root with a notice-review screen, wrapped in a navigation controller, for
 * manual trials.
 */
#include "app/KPAppTestWedget.h"

#include "frame/ScreenRoutes.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"

void KPAppTestWedget::testNoticeReview(views::Window& window) {
  window.setRootViewController(
      std::make_shared<views::NavigationController>(routes::screen(routes::NoticeReview{})));
  window.makeKeyAndVisible();
}
