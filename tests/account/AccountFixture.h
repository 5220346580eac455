#pragma once
// The stage of the account screens: a fresh data directory and store, the bundle's network configuration pointed at
// a fixture server, a container with the real current user signed in through the server, an offscreen window with
// a navigation stack, the shared prompt service and the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "account/AccountRegistration.h"
#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/ServiceURLManager.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/rx/Await.h"
#include "platform/views/Image.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "store/KLTStoreRegistration.h"
#include "tests/support/FixtureServer.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"

namespace accounttest {

using foundation::Json;

class AccountTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("kolumta-account-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    foundation::Paths::setDataDirectory(dir_.string());
    foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
    foundation::UserDefaults::resetStandardForTesting();
    views::Image::setResourceDirectory(KOLUMTA_SOURCE_DIR "/resources");
    device::Analytics::shared().reset();
    views::Keyboard::shared().reset();

    store_ = KLTDatabase::create();
    ASSERT_TRUE(store_);
    KPHelper::useStorage(store_);

    registerApiClasses();
    registerStoreClasses();
    registerAccountClasses();
    auto bundled = foundation::Bundle::main().propertyListResource("NetworkConfig");
    ASSERT_TRUE(bundled);
    config = *bundled;
    config["HttpResources"]["KLTHttpAPIServer"]["BaseURL"] = server.url("/");
    useConfiguration();
    KLTMe::setAfterLoginConfigLoader([] {});

    previous_ = di::hasDefaultContainer() ? di::defaultContainer() : nullptr;
    di::Module module;
    container = di::Container::build(module);
    messages = std::make_shared<KLTMessageManager>();
    container->bindInstance<KLTMessageManager>(messages);
    di::setDefaultContainer(container);
    me = container->get<KLTMe>();

    screen = std::make_unique<PromptScreen>();
    home->setTitle("首页");
    nav = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(nav);
    screen->advance(1);
  }

  void TearDown() override {
    screen->prompt->stopProgress();
    screen->prompt->hidePopView();
    screen->advance(2);
    screen.reset();
    nav.reset();
    messages.reset();
    me.reset();
    container.reset();
    di::setDefaultContainer(previous_);
    KLTMe::setAfterLoginConfigLoader({});
    api::setSessionIdProvider(nullptr);
    api::setLogoutHandler(nullptr);
    HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
    KPHelper::useStorage(nullptr);
    dispatch::drain();
    store_.reset();
    dispatch::drain();
    std::filesystem::remove_all(dir_);
  }

  // Puts `config` in use.
  void useConfiguration() {
    HttpSourceConfigReader::useConfigurationForTesting(config);
    ServiceURLManager::setUp();
  }

  static std::string pathOf(const std::string& key, const std::string& service = "KLTUserService") {
    return "/" + ServiceURLManager::assembleURLOfKey(key, service, false);
  }
  void answer(const std::string& key, const Json& reply, int status = 200) {
    server.route("*", pathOf(key), fixture::Reply::json(reply, status));
  }

  // Code sign-in through the server: the stored user has this name and role, session "S1".
  void signIn(const Json& name = "王芳", std::int64_t userType = 75) {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", userType}, {"name", name}});
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    dispatch::drain();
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

  fixture::FixtureServer server;
  Json config;
  std::shared_ptr<di::Container> container;
  std::shared_ptr<KLTMe> me;
  std::shared_ptr<KLTMessageManager> messages;
  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::NavigationController> nav;

 private:
  std::filesystem::path dir_;
  std::shared_ptr<CoreDataStorage> store_;
  std::shared_ptr<di::Container> previous_;
};

}  // namespace accounttest
