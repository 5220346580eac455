#pragma once
// The sign-in screens in a phone-sized window over a fresh store, with the real current user talking to a
// fixture server, the virtual clock, an empty day's count of login codes and the analytics record cleared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountRegistration.h"
#include "account/KLTLoginController.h"
#include "account/KLTRegisterController.h"
#include "account/KLTVerifyCodeController.h"
#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/HttpServerSource.h"
#include "api/ServiceURLManager.h"
#include "app/AppData.h"
#include "app/MainViewController.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TipBubble.h"
#include "platform/views/Window.h"
#include "msgservice/KLTLoopingService.h"
#include "store/KLTMe.h"
#include "store/KLTStoreRegistration.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/FixtureServer.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

namespace logintest {

using foundation::Json;

inline constexpr char kPhone[] = "13812345678";
inline constexpr char kOtherPhone[] = "13912345678";

class LoginFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    registerApiClasses();
    registerStoreClasses();
    registerAccountClasses();
    registerLoopingServices();
    auto config = foundation::Bundle::main().propertyListResource("NetworkConfig");
    ASSERT_TRUE(config);
    (*config)["HttpResources"]["KLTHttpAPIServer"]["BaseURL"] = server.url("/");
    HttpSourceConfigReader::useConfigurationForTesting(*config);
    ServiceURLManager::setUp();
    previous_ = di::hasDefaultContainer() ? di::defaultContainer() : nullptr;
    di::Module module;
    container = di::Container::build(module);
    di::setDefaultContainer(container);
    me = container->get<KLTMe>();
    KLTAppData::appData().setTodayLoginInfo(Json::object());
    device::Analytics::shared().reset();
    homeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTShowHomeNotification, [this](const foundation::Notification& n) {
          const auto* type = std::any_cast<Json>(&n.object);
          homeTypes.push_back(type ? *type : Json());
        });

    window = views::Window::make({375, 667}, 2, views::Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    KPPromptUtil::prompt()->setWindow(window);
    nav = views::Storyboard::named("Login").instantiate<views::NavigationController>("KLTLoginNavController");
    window->setRootViewController(nav);
    driver = std::make_unique<views::TestDriver>(window);
    driver->settle();
  }

  void TearDown() override {
    KPPromptUtil::prompt()->hidePopView();
    KPPromptUtil::prompt()->stopProgress();
    KPPromptUtil::prompt()->setWindow(nullptr);
    driver.reset();
    nav.reset();
    window.reset();
    homeObserver_ = {};
    me.reset();
    container.reset();
    di::setDefaultContainer(previous_);
    api::setSessionIdProvider(nullptr);
    api::setLogoutHandler(nullptr);
    HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
    dispatch::drain();
    StoreFixture::TearDown();
  }

  static std::string pathOf(const std::string& key) {
    return "/" + ServiceURLManager::assembleURLOfKey(key, "KLTUserService", false);
  }
  void answer(const std::string& key, const Json& reply, int status = 200) {
    server.route("*", pathOf(key), fixture::Reply::json(reply, status));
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
  fixture::FixtureServer server;
  std::shared_ptr<di::Container> container;
  std::shared_ptr<KLTMe> me;
  std::shared_ptr<views::Window> window;
  std::shared_ptr<views::NavigationController> nav;
  std::unique_ptr<views::TestDriver> driver;
  std::vector<Json> homeTypes;

 private:
  std::shared_ptr<di::Container> previous_;
  foundation::ObserverToken homeObserver_;
};

}  // namespace logintest
