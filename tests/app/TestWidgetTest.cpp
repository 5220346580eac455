// The developer's test widget: not among the default widgets, and its notice-review window.
#include <gtest/gtest.h>

#include "app/AppDelegateWidget.h"
#include "app/KPAppTestWedget.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "status/KLTNoticeReviewController.h"
#include "tests/app/FrameFixture.h"

namespace testwidgettest {

TEST(AppTestWedgetTest, NotRegisteredByDefaultAndAnswersTheLaunch) {
  frametest::ScopedApp app;
  // The registry is made with the default widgets at its first use.
  EXPECT_FALSE(AppDelegateWidget::allWidgets().empty());
  EXPECT_FALSE(AppDelegateWidget::findWidget<KPAppTestWedget>());
  KPAppTestWedget widget;
  EXPECT_TRUE(widget.applicationDidFinishLaunchingWithOptions(device::Application::shared(), foundation::Json()));
}

TEST(AppTestWedgetTest, NoticeReviewBecomesTheRootOfTheShownWindow) {
  frametest::ScopedApp app;
  dispatch::ScopedVirtualTime time;
  views::Screen::main().configure({375, 667}, 2);
  auto window = views::Window::make(views::Window::Surface::Offscreen);
  views::TestDriver driver(window);
  ASSERT_FALSE(window->isVisible());

  KPAppTestWedget().testNoticeReview(*window);
  driver.settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(views::Window::keyWindow(), window.get());
  auto navigation = std::dynamic_pointer_cast<views::NavigationController>(window->rootViewController());
  ASSERT_TRUE(navigation);
  ASSERT_EQ(navigation->viewControllers().size(), 1u);
  auto review = std::dynamic_pointer_cast<KLTNoticeReviewController>(navigation->topViewController());
  ASSERT_TRUE(review);
  // A new screen with no message: its ring is on screen in this window.
  EXPECT_FALSE(review->messageObj);
  ASSERT_TRUE(review->circleProcessModel);
  EXPECT_EQ(review->circleProcessModel->view()->window(), window.get());

  window->setRootViewController(nullptr);
  driver.settle();
}

}  // namespace testwidgettest
