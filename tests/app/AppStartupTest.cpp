// The app's one start-up: the store installed for the entity helpers (so a signed-in user survives a restart), the
// server option pointing every service and the cloud upload at one server, and a shutdown that leaves nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "api/ApiHooks.h"
#include "api/ServiceURLManager.h"
#include "app/AppStartup.h"
#include "msgservice/KLTUploadPool.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"

namespace appstartuptest {

using foundation::Json;

class AppStartupTest : public AppFixture {};

TEST_F(AppStartupTest, ACodeSignInIsKeptInTheStoreFileAndSignsInAgainAfterARestart) {
  ASSERT_TRUE(KPHelper::storage()) << "the start-up installs no store";
  answer("verifyAccount",
         {{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}, {"name", "王芳"}});
  auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"), std::string("e")));
  ASSERT_TRUE(outcome.completed);
  ASSERT_TRUE(me->userInfo());
  EXPECT_EQ(me->userInfo()->oid(), "u1");
  EXPECT_EQ(me->currentUserType(), 75);
  EXPECT_TRUE(std::filesystem::exists(
      std::filesystem::path(foundation::Paths::cachesDirectory()) / "KLTDataBase.sqlite"));

  // A second start on the same data directory signs in with the stored session.
  me.reset();
  container.reset();
  AppStartup::shutdown();
  container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
  me = container->get<KLTMe>();
  answer("autoLogin", {{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S2"}, {"user_type", 75}});
  ASSERT_TRUE(rx::waitFor(me->autoLogin()).completed);
  const auto* request = [&]() -> const fixture::RecordedRequest* {
    for (const auto& r : server.requests())
      if (r.path == pathOf("autoLogin")) return &r;
    return nullptr;
  }();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->field("session_id").value_or(request->queryItem("session_id").value_or("")), "S1");
  EXPECT_EQ(me->sessionId(), "S2");
}

TEST_F(AppStartupTest, TheServerOptionPointsEveryServiceAndTheUploadAtOneServer) {
  AppStartup::useServer("http://127.0.0.1:9");
  ServiceURLManager::doInAllModules([](const Json& module, const std::string& name) {
    for (const auto& [key, value] : module.items()) {
      if (key.rfind("BaseURL", 0) == 0) {
        EXPECT_EQ(value, "http://127.0.0.1:9/") << name << " " << key;
      }
    }
  });
  EXPECT_EQ(ServiceURLManager::assembleURLOfKey("getVerifyCode", "KLTUserService", true),
            "http://127.0.0.1:9/" + ServiceURLManager::assembleURLOfKey("getVerifyCode", "KLTUserService", false));
  // A page on the bundle's own server moves with it.
  EXPECT_EQ(ServiceURLManager::assembleURLOfKey("get_license_weburl", "KLTConfigService", false),
            "http://127.0.0.1:9/web/help/");
  EXPECT_EQ(KLTUploadManager::uploadURL(), "http://127.0.0.1:9/upload");

  // Without a server the bundle's addresses come back.
  AppStartup::useServer({});
  EXPECT_EQ(KLTUploadManager::uploadURL(), "http://127.0.0.1:8080/upload");
}

// The launch comes before the first frame; on a fresh data directory the store file is still being made then, so
// nothing in the launch may wait for the store queue. The queue is held shut while the launch runs: a waiting call
// would hang until the guard opens it, which the test then reports.
TEST_F(AppStartupTest, TheLaunchNeverWaitsForTheStore) {
  auto store = KPHelper::storage();
  ASSERT_TRUE(store);
  dispatch::Semaphore held, guardDone;
  std::atomic<bool> openedByGuard{false};
  store->storageQueue()->async([&] { held.wait(); });
  std::thread guard([&] {
    if (!guardDone.wait(std::chrono::seconds(10))) {
      openedByGuard = true;
      held.signal();
    }
  });
  auto window = AppStartup::makeWindow();
  auto delegate = AppStartup::launch(window);
  guardDone.signal();
  guard.join();
  if (!openedByGuard) held.signal();
  EXPECT_FALSE(openedByGuard) << "the launch waited for the store queue";
  // The launch asks the server for its configuration; those requests end before the app is shut down.
  EXPECT_TRUE(dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(10)));
  dispatch::drain();
}

TEST(AppShutdownTest, LeavesNoContainerStoreOrSessionBehind) {
  {
    AppStartup::prepare({});
    ASSERT_TRUE(di::hasDefaultContainer());
    ASSERT_TRUE(KPHelper::storage());
    AppStartup::shutdown();
  }
  EXPECT_FALSE(di::hasDefaultContainer());
  EXPECT_FALSE(KPHelper::storage());
  EXPECT_FALSE(api::currentSessionId());
}

}  // namespace appstartuptest
