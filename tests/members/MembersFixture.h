#pragma once
// The stage of the contact screens: the app prepared by its own start-up against the fixture server, a signed-in
// user (id "u1", teacher or parent), a class "c1" created by "u1", an offscreen window with a navigation stack, the
// shared prompt service and the virtual clock. The editor tip flag and the URL opener start fresh in every test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppData.h"
#include "platform/device/Analytics.h"
#include "platform/device/URLOpener.h"
#include "platform/rx/Await.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"

namespace memberstest {

using foundation::Json;

class MembersTest : public AppFixture {
 protected:
  void SetUp() override {
    screen = std::make_unique<PromptScreen>();
    device::Analytics::shared().reset();
    device::URLOpener::shared().reset();
    device::URLOpener::shared().setDesktopHandoff(false);
    views::Keyboard::shared().reset();
    AppFixture::SetUp();
    KLTAppData::appData().setIsShownTipsMemberDetailEditor(false);
    home->setTitle("首页");
    nav = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(nav);
    KPPromptUtil::prompt()->setWindow(screen->window);
    screen->advance(1);
  }

  void TearDown() override {
    screen->prompt->stopProgress();
    screen->prompt->hidePopView();
    screen->advance(2);
    nav.reset();
    KLTAppData::appData().setIsShownTipsMemberDetailEditor(false);
    device::URLOpener::shared().reset();
    AppFixture::TearDown();
    screen.reset();
  }

  // Code sign-in through the server as "u1" with this role.
  void signIn(std::int64_t userType = 75) {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", userType}, {"name", "王芳"}});
    const std::string config = pathOf("api_v2_config_after_login_config", "KLTConfigService");
    server.route("*", config, fixture::Reply::json(Json::object()));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    ASSERT_TRUE(waitUntil([&] {
      for (const auto& r : server.requests())
        if (r.path == config) return true;
      return false;
    }));
    server.clearRequests();
  }

  // Signs in with this role unless the last sign-in of the test had it already.
  void signInAs(std::int64_t userType) {
    if (signedAs_ == userType) return;
    signIn(userType);
    signedAs_ = userType;
  }

  // The class "c1", created by `creator`.
  static KLTClassEntityPtr classOf(const std::string& creator = "u1") {
    return KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年级二班"}, {"user", {{"oid", creator}}}});
  }

  void answerBook(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, "KLTPhoneBookService");
  }
  std::string bookPath(const std::string& key) const { return pathOf(key, "KLTPhoneBookService"); }
  // The requests to one phone-book operation so far.
  std::vector<fixture::RecordedRequest> requestsTo(const std::string& key) const {
    std::vector<fixture::RecordedRequest> out;
    for (const auto& r : server.requests())
      if (r.path == bookPath(key)) out.push_back(r);
    return out;
  }

  void push(const std::shared_ptr<views::ViewController>& controller) {
    nav->pushViewController(controller, true);
    screen->advance(1);
  }

  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }
  // Runs the main loop and moves the virtual clock in steps of 0.1 s until `done` holds (at most 5 s of each).
  bool waitAdvancing(const std::function<bool()>& done) {
    for (int i = 0; i < 50 && !done(); ++i) {
      dispatch::runMainUntil(done, std::chrono::milliseconds(100));
      screen->advance(0.1);
    }
    return done();
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events())
      if (e.contains("event")) out.push_back(e["event"].get<std::string>());
    return out;
  }

  bool showsText(const std::string& text, bool exact = true) const {
    return screen->driver->viewWithText(text, exact) != nullptr;
  }

  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::NavigationController> nav;

 private:
  std::int64_t signedAs_ = -1;
};

}  // namespace memberstest
