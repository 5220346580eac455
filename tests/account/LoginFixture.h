#pragma once
// The sign-in screens in the app's phone-sized window, with the app prepared by its own start-up and talking to
// the fixture server, the virtual clock, an empty day's count of login codes and the analytics record cleared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/KLTLoginController.h"
#include "account/KLTRegisterController.h"
#include "account/KLTVerifyCodeController.h"
#include "api/ServiceURLManager.h"
#include "app/AppData.h"
#include "app/AppStartup.h"
#include "app/MainViewController.h"
#include "platform/device/Analytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TipBubble.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FixtureServer.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

namespace logintest {

using foundation::Json;

inline constexpr char kPhone[] = "13812345678";
inline constexpr char kOtherPhone[] = "13912345678";

class LoginFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KLTAppData::appData().setTodayLoginInfo(Json::object());
    device::Analytics::shared().reset();
    homeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTShowHomeNotification, [this](const foundation::Notification& n) {
          const auto* type = std::any_cast<Json>(&n.object);
          homeTypes.push_back(type ? *type : Json());
        });

    views::Screen::main().configure({375, 667}, 2);
    nav = views::Storyboard::named("Login").instantiate<views::NavigationController>("KLTLoginNavController");
    window = AppStartup::makeWindow(nav);
    driver = std::make_unique<views::TestDriver>(window);
    driver->settle();
  }

  void TearDown() override {
    driver.reset();
    nav.reset();
    window.reset();
    homeObserver_ = {};
    AppFixture::TearDown();
  }

  std::size_t requestsTo(const std::string& key) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == pathOf(key);
    return n;
  }
  const fixture::RecordedRequest* lastRequestTo(const std::string& key) const {
    const fixture::RecordedRequest* last = nullptr;
    for (const auto& r : server.requests())
      if (r.path == pathOf(key)) last = &r;
    return last;
  }
  // Lets the main loop run (real time) until `done` holds, then settles the screen.
  bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done);
    driver->settle();
    return ok;
  }
  std::shared_ptr<views::ViewController> top() const { return nav->topViewController(); }
  template <class T>
  std::shared_ptr<T> topAs() const {
    return std::dynamic_pointer_cast<T>(top());
  }
  bool showsText(const std::string& text) const { return driver->viewWithText(text, false) != nullptr; }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events()) out.push_back(e.value("event", ""));
    return out;
  }

  // From the start screen to the phone screen.
  std::shared_ptr<KLTLoginController> openPhoneScreen() {
    driver->tapText("登录");
    driver->advance(1);  // the push ends
    return topAs<KLTLoginController>();
  }
  // Types a number into the phone screen's field (which has the keyboard) and asks for a code.
  std::shared_ptr<KLTVerifyCodeController> requestCode(KLTLoginController& phone, const std::string& number) {
    answer("getVerifyCode", {{"value", "v-" + number}, {"encryption", "e-" + number}});
    phone.tfAccount->setText("");
    phone.tfAccount->becomeFirstResponder();
    driver->type(number);
    const auto before = requestsTo("getVerifyCode");
    driver->tap(phone.btnLogin);
    waitUntil([&] { return requestsTo("getVerifyCode") > before && topAs<KLTVerifyCodeController>() != nullptr; });
    return topAs<KLTVerifyCodeController>();
  }

  dispatch::ScopedVirtualTime time;
  std::shared_ptr<views::Window> window;
  std::shared_ptr<views::NavigationController> nav;
  std::unique_ptr<views::TestDriver> driver;
  std::vector<Json> homeTypes;

 private:
  foundation::ObserverToken homeObserver_;
};

}  // namespace logintest
