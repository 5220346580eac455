#pragma once
// The stage of the account screens: the app prepared by its own start-up against the fixture server (fresh data
// directory, store and container), the virtual clock, an empty day's count of login codes, the analytics record
// and the keyboard cleared, and a phone-sized window made by the start-up's own makeWindow. The window starts at a
// navigation stack: the sign-in storyboard's for the sign-in screens (SignInTest), a plain home screen for the
// screens pushed after sign-in (AccountTest). Home notifications are recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/KLTLoginController.h"
#include "account/KLTRegisterController.h"
#include "account/KLTVerifyCodeController.h"
#include "app/MainViewController.h"
#include "frame/AppData.h"
#include "app/AppStartup.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ProgressIndicator.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FixtureServer.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

namespace accounttest {

using foundation::Json;

inline constexpr char kPhone[] = "13812345678";
inline constexpr char kOtherPhone[] = "13912345678";
inline constexpr char kFeedbackService[] = "KLTFeedbacksService";

class AccountTest : public AppFixture {
 protected:
  void SetUp() override {
    views::Screen::main().configure(screenSize(), 2);
    device::Analytics::shared().reset();
    views::Keyboard::shared().reset();
    AppFixture::SetUp();
    KLTAppData::appData().setTodayLoginInfo(Json::object());
    messages = container->get<KLTMessageManager>();
    homeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        KLTShowHomeNotification, [this](const foundation::Notification& n) {
          const auto* type = std::any_cast<Json>(&n.object);
          homeTypes.push_back(type ? *type : Json());
        });
    nav = firstStack();
    window = AppStartup::makeWindow(windowRoot());
    driver = std::make_unique<views::TestDriver>(window);
    driver->advance(1);
  }

  void TearDown() override {
    KPPromptUtil::prompt()->stopProgress();
    KPPromptUtil::prompt()->hidePopView();
    driver->advance(2);
    driver.reset();
    nav.reset();
    window.reset();
    homeObserver_ = {};
    messages.reset();
    AppFixture::TearDown();
    views::Screen::main().configure({375, 667}, 2);
  }

  // The window's first navigation stack: the home screen, titled "首页".
  virtual std::shared_ptr<views::NavigationController> firstStack() {
    home->setTitle("首页");
    return std::make_shared<views::NavigationController>(home);
  }
  virtual views::Size screenSize() const { return {375, 667}; }
  // The window's root controller: the first stack itself unless a stage wraps it.
  virtual std::shared_ptr<views::ViewController> windowRoot() { return nav; }

  // Code sign-in through the server: the stored user has this name and role, session "S1".
  void signIn(const Json& name = "王芳", std::int64_t userType = 75) {
    signInThroughServer(name, userType);
    driver->settle();
  }

  std::optional<Json> storedName() const {
    auto user = me->userInfo();
    if (!user) return std::nullopt;
    return user->name() ? Json(*user->name()) : Json(nullptr);
  }

  // Runs the main loop (server and replies) until `done` holds, then settles the screen; false when it did not
  // hold within 30 s. The bound only stops a test that would hang: a wait returns as soon as `done` holds, and the
  // heaviest fixtures (a list of 10,000 classes) take several seconds of real time on a loaded machine.
  bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(30));
    driver->settle();
    return ok;
  }

  // Runs the main loop until no request is in flight and the queues are idle.
  bool settleRequests() { return waitUntil([] { return net::requestsInFlight() == 0; }); }

  std::size_t requestsTo(const std::string& key, const std::string& serviceClass = "KLTUserService") const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == pathOf(key, serviceClass);
    return n;
  }
  const fixture::RecordedRequest* lastRequestTo(const std::string& key,
                                                const std::string& serviceClass = "KLTUserService") const {
    const fixture::RecordedRequest* last = nullptr;
    for (const auto& r : server.requests())
      if (r.path == pathOf(key, serviceClass)) last = &r;
    return last;
  }

  std::shared_ptr<views::ViewController> top() const { return nav->topViewController(); }
  template <class T>
  std::shared_ptr<T> topAs() const {
    return std::dynamic_pointer_cast<T>(top());
  }
  // Pushes a screen onto the stack as an opener does and lets the push end.
  template <class T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen) {
    nav->pushViewController(screen, true);
    driver->advance(1);
    return screen;
  }
  std::shared_ptr<views::ViewController> pushScene(const std::string& storyboard, const std::string& scene) {
    return push(views::Storyboard::named(storyboard).instantiate(scene));
  }

  bool showsText(const std::string& text, bool exact = false) const {
    return driver->viewWithText(text, exact) != nullptr;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events()) out.push_back(e.value("event", ""));
    return out;
  }
  // The visible views of a class from the top of the window down (then left to right).
  template <class T>
  std::vector<std::shared_ptr<T>> onScreen() const {
    auto views = driver->findAll<T>();
    std::stable_sort(views.begin(), views.end(), [this](const auto& a, const auto& b) {
      const auto ra = driver->visibleRect(*a), rb = driver->visibleRect(*b);
      return ra.minY() != rb.minY() ? ra.minY() < rb.minY() : ra.minX() < rb.minX();
    });
    return views;
  }
  std::vector<std::shared_ptr<views::ProgressIndicator>> indicators() const {
    return views::ProgressIndicator::allIn(*window);
  }
  // Saves a picture of the screen into the build's test output (not part of the sources).
  void screenshot(const std::string& name) const {
    const auto dir = std::filesystem::current_path() / "account-screenshots";
    std::filesystem::create_directories(dir);
    driver->saveScreenshot((dir / (name + ".png")).string());
  }

  dispatch::ScopedVirtualTime time;
  std::shared_ptr<KLTMessageManager> messages;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::NavigationController> nav;
  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
  std::vector<Json> homeTypes;

 private:
  foundation::ObserverToken homeObserver_;
};

// The sign-in screens: the window starts at the sign-in storyboard's navigation stack (the account start screen).
class SignInTest : public AccountTest {
 protected:
  std::shared_ptr<views::NavigationController> firstStack() override {
    return views::Storyboard::named("Login").instantiate<views::NavigationController>("KLTLoginNavController");
  }

  // From the start screen to the phone screen.
  std::shared_ptr<KLTLoginController> openPhoneScreen() {
    driver->tapText("登录");
    driver->advance(1);  // the push ends
    return topAs<KLTLoginController>();
  }
  // Types a number into the phone screen's field (which has the keyboard) and asks for a code; the reply carries
  // `more` beside its two texts.
  std::shared_ptr<KLTVerifyCodeController> requestCode(KLTLoginController& phone, const std::string& number,
                                                       const Json& more = Json::object()) {
    Json reply = {{"value", "v-" + number}, {"encryption", "e-" + number}};
    reply.update(more);
    answer("getVerifyCode", reply);
    phone.tfAccount->setText("");
    phone.tfAccount->becomeFirstResponder();
    driver->type(number);
    const auto before = requestsTo("getVerifyCode");
    driver->tap(phone.btnLogin);
    waitUntil([&] { return requestsTo("getVerifyCode") > before && topAs<KLTVerifyCodeController>() != nullptr; });
    return topAs<KLTVerifyCodeController>();
  }
  // For a sign-in screen on top whose request, held at the server (hold()), is out under the indicator on the
  // screen's own view: leaves the screen as a swipe does (not by the back item, which stops the indicator itself),
  // runs `dropScreen` (which lets go of the test's references to it), then releases the reply. Succeeds when the
  // indicator went with the screen and no other came with the reply.
  testing::AssertionResult indicatorGoesWithTheScreen(const std::function<void()>& dropScreen) {
    auto shown = [] { return KPPromptUtil::prompt()->progress() != nullptr; };
    if (!waitUntil([&] { return server.heldCount() == 1; })) return testing::AssertionFailure() << "nothing held";
    if (!shown()) return testing::AssertionFailure() << "no indicator while the request was out";
    nav->popViewController(false);
    dropScreen();
    driver->advance(1);
    if (shown()) return testing::AssertionFailure() << "the indicator stayed after the screen had gone";
    server.releaseHeld();
    settleRequests();
    driver->advance(2);
    if (shown()) return testing::AssertionFailure() << "an indicator came with the reply";
    return testing::AssertionSuccess();
  }
};

}  // namespace accounttest
