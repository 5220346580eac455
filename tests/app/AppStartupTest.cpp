// The app's one start-up: the store installed for the entity helpers (so a signed-in user survives a restart), the
// server option pointing every service and the cloud upload at one server, and a shutdown that leaves nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/ApiHooks.h"
#include "api/ServiceURLManager.h"
#include "app/AppStartup.h"
#include "app/KLTAppStartupManager.h"
#include "platform/device/Application.h"
#include "platform/foundation/FolderLock.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "msgservice/KLTUploadPool.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "store/KLTDatabase.h"
#include "store/KLTMe.h"
#include "tests/support/AppFixture.h"
#include "ui/KLTAlertView.h"

namespace appstartuptest {

using foundation::Json;

class AppStartupTest : public AppFixture {};

TEST_F(AppStartupTest, ACodeSignInIsKeptInTheStoreFileAndSignsInAgainAfterARestart) {
  ASSERT_TRUE(KPHelper::storage()) << "the start-up installs no store";
  answer("verifyAccount",
         {{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}, {"name", "王芳"}, {"user_status", 1}});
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

TEST_F(AppStartupTest, ASecondKolumtaOnTheSameDataFolderIsRefusedWithAClearMessage) {
  std::string refusal;
  AppStartupOptions options;
  options.dataDirectory = dataDir.string();
  auto first = AppStartup::claimDataDirectory(options, &refusal);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isHeld());
  EXPECT_TRUE(refusal.empty());
  // Another claim on the folder is refused while the first holds it, and says which folder and which process.
  EXPECT_FALSE(AppStartup::claimDataDirectory(options, &refusal));
  EXPECT_NE(refusal.find(dataDir.string()), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("in use by another kolumta (process " + std::to_string(::getpid()) + ")"), std::string::npos)
      << refusal;

  // The real program, started on the folder meanwhile, refuses before it opens a window or the store.
  const std::string command = std::string(KOLUMTA_EXECUTABLE) + " --data-dir '" + dataDir.string() +
                              "' --bundle '" KOLUMTA_SOURCE_DIR "/resources' --quit-after 0 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  ASSERT_TRUE(child);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, child)) said += buffer;
  const int status = ::pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("kolumta: the data folder " + dataDir.string() + " is in use by another kolumta"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("container built"), std::string::npos) << "the refused program went on: " << said;

  // Once the first lets go, the folder can be claimed again.
  first.reset();
  auto again = AppStartup::claimDataDirectory(options, &refusal);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isHeld());
}

TEST_F(AppStartupTest, AStoreThatCanKeepNoFileIsToldToTheUserOnce) {
  auto alerts = [](const views::Window& window) {
    std::size_t n = 0;
    for (const auto& view : window.subviews())
      if (auto alert = std::dynamic_pointer_cast<KLTAlertView>(view); alert && alert->title() == "数据无法保存") ++n;
    return n;
  };
  // The store's answer is posted to the main queue from the storage queue: once a later question has run there and
  // a marker posted after it has run on the main queue, the answer has been acted on.
  auto settleStore = [] {
    KPHelper::storage()->executeBlock([] {});
    bool marked = false;
    dispatch::mainQueue()->async([&marked] { marked = true; });
    return dispatch::runMainUntil([&marked] { return marked; }, std::chrono::seconds(5));
  };
  struct Case {
    const char* name;
    bool writable;
  } cases[] = {{"a folder the store can write", true}, {"a folder where the store can make no file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    me.reset();
    container.reset();
    AppStartup::shutdown();
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    if (!c.writable) {
      // Neither the caches folder nor the temporary folder can be made: the store has nowhere to keep its file.
      for (const char* blocker : {"Library", "tmp"}) std::ofstream(dataDir / blocker) << "not a folder";
    }
    container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
    me = container->get<KLTMe>();
    auto window = AppStartup::makeWindow(std::make_shared<views::ViewController>());
    auto delegate = AppStartup::launch(window);
    ASSERT_TRUE(settleStore());
    EXPECT_EQ(alerts(*window), c.writable ? 0u : 1u);
    if (!c.writable) {
      auto shown = std::dynamic_pointer_cast<KLTAlertView>(window->subviews().back());
      ASSERT_TRUE(shown);
      EXPECT_NE(shown->content().find(dataDir.string()), std::string::npos) << shown->content();
      EXPECT_NE(shown->content().find("退出后将全部丢失"), std::string::npos) << shown->content();
      // Told once: asking again, or the app becoming active again, adds no second alert.
      container->get<KLTAppStartupManager>()->tellIfDataIsNotKept();
      device::Application::shared().becomeActive();
      ASSERT_TRUE(settleStore());
      EXPECT_EQ(alerts(*window), 1u);
    }
    EXPECT_TRUE(dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(10)));
    delegate.reset();
    window.reset();
  }
}

// Nothing before the first frame needs the store: its file is made once the window's first frame is painted.
TEST_F(AppStartupTest, TheStoreOpensOnceTheFirstFrameIsPainted) {
  const auto file = std::filesystem::path(foundation::Paths::cachesDirectory()) / "KLTDataBase.sqlite";
  auto window = AppStartup::makeWindow();
  auto delegate = AppStartup::launch(window);
  ASSERT_EQ(window->framesPainted(), 0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the store opened before the first frame";
  EXPECT_TRUE(dispatch::runMainUntil([&] { return window->framesPainted() > 0 && std::filesystem::exists(file); }));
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
