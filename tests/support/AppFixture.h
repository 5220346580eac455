#pragma once
// The app built through its own start-up (AppStartup, exactly as the executable does it) for one test: a fresh
// data directory, the app's bundle and the fixture server as the app's one server. Everything the start-up wires
// (every folder's classes, the container with its eager singletons, the store, the current user's hooks) is the
// product's own; the fixture only chooses the first screen. TearDown shuts the app down the way the executable
// ends, so nothing is left for the next test.
//
// Header-only; for test programs that link the app library and the test support library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "api/ServiceURLManager.h"
#include "app/AppStartup.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "store/KLTMe.h"
#include "tests/support/FixtureServer.h"
#include "ui/KPPromptUtil.h"

class AppFixture : public testing::Test {
 public:
  // The start of every data directory name this process's fixtures use.
  static std::string dataDirPrefix() { return "kolumta-app-" + std::to_string(::getpid()) + "-"; }
  // The data directories of this process's fixtures that exist now. Each fixture removes its own at TearDown, so
  // outside a test any one found was written again after its test ended (or never removed).
  static std::vector<std::string> leftDataDirs() {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(dataDirPrefix(), 0) == 0) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
  }

 protected:
  void SetUp() override {
    static const bool cleared = (removeEarlierProcessesDataDirs(), true);
    (void)cleared;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // One directory, also for a parameterised test (whose names hold "/").
    std::string name = dataDirPrefix() + info->test_suite_name() + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dataDir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dataDir);
    previousDataDir_ = foundation::Paths::dataDirectory();
    container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
    me = container->get<KLTMe>();
  }

  void TearDown() override {
    me.reset();
    container.reset();
    AppStartup::shutdown();
    // The settings are written out before their directory goes: written after, they would make it again.
    foundation::UserDefaults::resetStandardForTesting();
    std::filesystem::remove_all(dataDir);
    // The next test finds the data directory it had before this one.
    foundation::Paths::setDataDirectory(previousDataDir_);
    // Nothing this test started writes any more: not into its own folder, nor into an earlier test's.
    expectNoDataDirLeft();
  }

 public:
  // Folders found before this process's first test belong to an earlier process that had the same id: removed.
  static void removeEarlierProcessesDataDirs() {
    for (const auto& name : leftDataDirs()) std::filesystem::remove_all(std::filesystem::temp_directory_path() / name);
  }
  // Fails for each data directory found (see leftDataDirs) and removes it, so that only the test that saw it fails.
  static void expectNoDataDirLeft() {
    for (const auto& name : leftDataDirs()) {
      ADD_FAILURE() << name << " was written after its test ended";
      std::filesystem::remove_all(std::filesystem::temp_directory_path() / name);
    }
  }

 protected:

  // The server path of a resource key of a service class.
  static std::string pathOf(const std::string& key, const std::string& serviceClass = "KLTUserService") {
    return "/" + ServiceURLManager::assembleURLOfKey(key, serviceClass, false);
  }
  void answer(const std::string& key, const foundation::Json& reply, int status = 200,
              const std::string& serviceClass = "KLTUserService") {
    server.route("*", pathOf(key, serviceClass), fixture::Reply::json(reply, status));
  }

  // Every request of the key gets this reply, held at the server until server.releaseHeld().
  void hold(const std::string& key, const foundation::Json& reply, const std::string& serviceClass = "KLTUserService") {
    server.route("*", pathOf(key, serviceClass), fixture::Reply::json(reply).held());
  }

  // For a screen that has just started a request whose reply is held (hold()) and put up the shared progress
  // indicator for it: waits for the request to reach the server, runs `leave` (which takes the screen away, lets
  // go of the test's own references to it and lets the leaving run), then releases the reply. Succeeds when the
  // indicator stayed until the reply came and went with it, so that the screen beneath takes touches again.
  testing::AssertionResult indicatorGoesWithTheHeldReply(const std::function<void()>& leave) {
    auto shown = [] { return KPPromptUtil::prompt()->progress() != nullptr; };
    if (!dispatch::runMainUntil([this] { return server.heldCount() > 0; }, std::chrono::seconds(5)))
      return testing::AssertionFailure() << "no request was held";
    if (!shown()) return testing::AssertionFailure() << "no indicator while the request was out";
    leave();
    if (!shown()) return testing::AssertionFailure() << "the indicator went before the reply";
    server.releaseHeld();
    if (!dispatch::runMainUntil([&] { return !shown(); }, std::chrono::seconds(5)))
      return testing::AssertionFailure() << "the indicator stayed over the window after the reply";
    return testing::AssertionSuccess();
  }

  // Code sign-in of the current user through the server: the stored user "u1" (phone 13800000000, session "S1")
  // has this name and role. Returns once the sign-in's own requests have ended: the post-sign-in configuration
  // (answered with the smallest one) and the feedback fetch of the role change, so that later counts of requests
  // see only what the test causes (a reply held by the server stays in flight). The waits are bounded at 30 s only to stop a hang: they return as soon as their
  // condition holds, and a sign-in with a list of 10,000 classes takes several seconds in a sanitizer build.
  void signInThroughServer(const foundation::Json& name, std::int64_t userType) {
    auto reply = fixture::Reply::json(foundation::Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                                       {"user_type", userType}, {"name", name}, {"user_status", 1}});
    // A role no account has (a pupil's 10): the screens must survive it.
    if (userType != 0 && userType != 25 && userType != 75) reply.breaksContract();
    server.route("*", pathOf("verifyAccount", "KLTUserService"), reply);
    const std::string config = pathOf("api_v2_config_after_login_config", "KLTConfigService");
    const std::string feedback = pathOf("get_feedbacks", "KLTFeedbacksService");
    server.route("*", config, fixture::Reply::minimalFor("api_v2_config_after_login_config"));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    auto asked = [this](const std::string& path) {
      for (const auto& r : server.requests())
        if (r.path == path) return true;
      return false;
    };
    ASSERT_TRUE(dispatch::runMainUntil([&] { return asked(config) && asked(feedback); }, std::chrono::seconds(30)));
    // A reply the test holds stays in flight until the test lets it go.
    ASSERT_TRUE(dispatch::runMainUntil(
        [this] { return net::requestsInFlight() == static_cast<int>(server.heldCount()); }, std::chrono::seconds(30)));
  }

  std::filesystem::path dataDir;
  fixture::FixtureServer server;
  std::shared_ptr<di::Container> container;
  std::shared_ptr<KLTMe> me;

 private:
  std::string previousDataDir_;
};
