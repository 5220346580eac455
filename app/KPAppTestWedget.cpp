#include "app/KPAppTestWedget.h"

#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTNoticeReviewController.h"

void KPAppTestWedget::testNoticeReview(views::Window& window) {
  window.setRootViewController(
      std::make_shared<views::NavigationController>(std::make_shared<KLTNoticeReviewController>()));
  window.makeKeyAndVisible();
}
