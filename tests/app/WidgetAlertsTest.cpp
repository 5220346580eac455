// The alerts of the application widgets on a phone-sized offscreen window: the update offer of the version check
// and the notice of a sign-in on another device, both shown with the app's alert view and acted on by their
// buttons.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/ApiHooks.h"
#include "app/AppCheckVersionWidget.h"
#include "app/KLTMSWidget.h"
#include "platform/device/URLOpener.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace widgetalertstest {

using foundation::Json;

// Shows two widget alerts in an offscreen key window and taps their buttons as a user would. The
// constructor sets up the screen, window and driver and clears the shared URL opener, whose
// recorder the tests then count. Time is virtual, so an alert appears only once the driver
// advances the clock. Process exit and sign-out go through replaceable global handlers that the
// tests install first and remove at the end.
class WidgetAlertsTest : public testing::Test {
 protected:
  WidgetAlertsTest() {
    views::Screen::main().configure({375, 667}, 2);
    window = views::Window::make({375, 667}, 2, views::Window::Surface::Offscreen);
    window->setRootView(std::make_shared<views::View>(window->bounds()));
    window->makeKeyAndVisible();
    driver = std::make_unique<views::TestDriver>(window);
    device::URLOpener::shared().reset();
    device::URLOpener::shared().setDesktopHandoff(false);
  }
  ~WidgetAlertsTest() override { device::URLOpener::shared().reset(); }

  // Counts from the reset in the constructor, so addresses opened by an earlier test don't add to
  // it.
  std::size_t urlsOpened() const { return device::URLOpener::shared().recorder().count("openURL"); }

  // Declared first so that virtual time is in place before the window and driver are made, and
  // outlasts them on destruction.
  dispatch::ScopedVirtualTime clock;
  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
};

TEST_F(WidgetAlertsTest, ForcedUpdateOfferOpensTheDownloadPageAndEndsTheProcess) {
  std::vector<int> exits;
  // Records the status instead of ending the test process. The lambda refers to the local vector,
  // so it must be taken out before the test returns.
  AppCheckVersionWidget::setProcessExit([&](int status) { exits.push_back(status); });
  auto widget = std::make_shared<AppCheckVersionWidget>();
  widget->showUpdateAlert(Json{{"force_version", "99.0"}, {"current_version", "99.1"}, {"update_log", "修复问题"},
                               {"dl_url", "https://example.com/app"}});
  driver->advance(0.5);
  EXPECT_TRUE(driver->viewWithText("发现新版本 99.1"));
  EXPECT_TRUE(driver->viewWithText("修复问题"));
  EXPECT_TRUE(driver->viewWithText("取消"));
  ASSERT_TRUE(driver->tapText("立即更新"));
  EXPECT_EQ(urlsOpened(), 1u);
  // One tap has to end the process exactly once, with status 0.
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(driver->viewWithText("发现新版本 99.1"));
  AppCheckVersionWidget::setProcessExit(nullptr);
}

TEST_F(WidgetAlertsTest, SignInOnAnotherDeviceIsShownAndItsButtonSignsOut) {
  int logouts = 0;
  api::setLogoutHandler([&] { ++logouts; });
  auto widget = std::make_shared<KLTMSWidget>();
  auto manager = KLTMSManager::create();
  widget->kltmsManagerUserLoginWithOtherDevice(*manager, nullptr);
  driver->advance(0.5);
  EXPECT_TRUE(driver->viewWithText("在其他设备上登陆", false));
  // Showing the notice must not sign out by itself; only the tap below does.
  EXPECT_EQ(logouts, 0);
  ASSERT_TRUE(driver->tapText("确定"));
  EXPECT_EQ(logouts, 1);
  EXPECT_FALSE(driver->viewWithText("在其他设备上登陆", false));
  api::setLogoutHandler(nullptr);
}

}  // namespace widgetalertstest
