#pragma once
// The stage of the account screens: the app prepared by its own start-up against the fixture server (fresh data
// directory, store and container), the real current user signed in through the server, an offscreen window with a
// navigation stack, the shared prompt service and the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Await.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"
#include "tests/support/FixtureServer.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"

namespace accounttest {

using foundation::Json;

class AccountTest : public AppFixture {
 protected:
  void SetUp() override {
    // The screen (with the virtual clock) comes first, so the start-up's timers run on the virtual clock.
    screen = std::make_unique<PromptScreen>();
    device::Analytics::shared().reset();
    views::Keyboard::shared().reset();
    AppFixture::SetUp();
    messages = container->get<KLTMessageManager>();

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
    messages.reset();
    AppFixture::TearDown();
    screen.reset();
  }

  // Code sign-in through the server: the stored user has this name and role, session "S1".
  void signIn(const Json& name = "王芳", std::int64_t userType = 75) {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", userType}, {"name", name}});
    // Every sign-in loads the post-sign-in configuration; it is answered here so that later counts of requests
    // see only what the screen sends.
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
  }

  std::optional<Json> storedName() const {
    auto user = me->userInfo();
    if (!user) return std::nullopt;
    return user->name() ? Json(*user->name()) : Json(nullptr);
  }

  // Runs the main loop (server and replies) until `done` holds; false when it did not within 5 s.
  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events()) {
      if (e.contains("event")) out.push_back(e["event"].get<std::string>());
    }
    return out;
  }

  bool showsText(const std::string& text, bool exact = true) const {
    return screen->driver->viewWithText(text, exact) != nullptr;
  }

  std::shared_ptr<KLTMessageManager> messages;
  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::NavigationController> nav;
};

}  // namespace accounttest
