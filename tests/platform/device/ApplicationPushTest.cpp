/*
 * Drives the simulated application and its push client and checks what reaches the app's code. The
 * tests call the shared Application or PushClient. A Listener writes down the callbacks, observers
 * of the notification centre see the posted names, and each facility's recorder keeps the calls
 * made. Answers that go through the main queue arrive only when a test drains it, so several tests
 * check both before and after dispatch::drain().
 */
#include <gmock/gmock.h>

#include <thread>

#include "DeviceFixture.h"
#include "platform/foundation/NotificationCenter.h"

namespace device::testing {
namespace applicationpushtest {

using ::testing::ElementsAre;
using foundation::Json;

// A listener that writes down what it heard.
class Listener : public ApplicationListener {
 public:
  std::vector<std::string> heard;
  // What launch() gets back from this listener; a test sets it to false before launching.
  bool launchAnswer = true;
  // Kept instead of called, so that the test decides when the app finishes its fetch.
  FetchCompletion keptCompletion;
  Bytes token;

  bool didFinishLaunching(const Json& options) override {
    heard.push_back("launch:" + options.dump());
    return launchAnswer;
  }
  void willResignActive() override { heard.push_back("resign"); }
  void didBecomeActive() override { heard.push_back("active"); }
  void didEnterBackground() override { heard.push_back("background"); }
  void willEnterForeground() override { heard.push_back("foreground"); }
  void willTerminate() override { heard.push_back("terminate"); }
  void didReceiveRemoteNotificationWithCompletion(const Json& userInfo, FetchCompletion completion) override {
    heard.push_back("remote:" + userInfo.dump());
    keptCompletion = std::move(completion);
  }
  // The token goes into its own field and leaves no entry in heard.
  void didRegisterForRemoteNotifications(const Bytes& t) override { token = t; }
  bool openURL(const std::string& url, const std::string&, const Json&) override {
    heard.push_back("open:" + url);
    return url.rfind("kolumta:", 0) == 0;
  }
};

using ApplicationTest = DeviceTest;

TEST_F(ApplicationTest, DeliversTheLifeCycleInOrderAndKeepsTheState) {
  auto listener = std::make_shared<Listener>();
  auto& app = Application::shared();
  app.addListener(listener);
  app.addListener(listener);  // kept once

  std::vector<std::string> posted;
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The empty name subscribes to every notification. The prefix then keeps only those of the
  // application, as the centre is shared.
  auto token = center.addObserver("", [&](const foundation::Notification& n) {
    if (n.name.rfind("Application", 0) == 0) posted.push_back(n.name);
  });

  EXPECT_TRUE(app.launch({{"k", 1}}));
  EXPECT_EQ(app.state(), ApplicationState::Active);
  EXPECT_FALSE(app.launch());  // already running
  // One call makes two steps: an active app first resigns and then enters the background. Coming
  // back likewise ends in the active state without a call to becomeActive().
  EXPECT_TRUE(app.enterBackground());
  EXPECT_EQ(app.state(), ApplicationState::Background);
  EXPECT_FALSE(app.becomeActive());  // only from inactive
  EXPECT_TRUE(app.enterForeground());
  EXPECT_EQ(app.state(), ApplicationState::Active);
  EXPECT_TRUE(app.resignActive());
  EXPECT_FALSE(app.resignActive());
  EXPECT_TRUE(app.terminate());
  EXPECT_EQ(app.state(), ApplicationState::NotRunning);

  // ElementsAre wants exactly these entries in this order. The listener was added twice and yet
  // hears each event once, and the refused calls leave no entry.
  EXPECT_THAT(listener->heard, ElementsAre("launch:{\"k\":1}", "active", "resign", "background", "foreground",
                                           "active", "resign", "terminate"));
  EXPECT_THAT(posted, ElementsAre(kApplicationDidFinishLaunchingNotification,
                                  kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
                                  kApplicationDidEnterBackgroundNotification,
                                  kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
                                  kApplicationWillResignActiveNotification, kApplicationWillTerminateNotification));
  // The recorder holds the same eight steps, so a refused transition is not recorded either.
  EXPECT_THAT(app.recorder().names(),
              ElementsAre("didFinishLaunching", "didBecomeActive", "willResignActive", "didEnterBackground",
                          "willEnterForeground", "didBecomeActive", "willResignActive", "willTerminate"));
}

TEST_F(ApplicationTest, LaunchAnswersFalseWhenAListenerRefuses) {
  auto listener = std::make_shared<Listener>();
  listener->launchAnswer = false;
  Application::shared().addListener(listener);
  // A refusal changes only the answer: the app is still launched and becomes active.
  EXPECT_FALSE(Application::shared().launch());
  EXPECT_EQ(Application::shared().state(), ApplicationState::Active);
}

TEST_F(ApplicationTest, OpenURLAnswersWhetherAListenerHandledIt) {
  auto listener = std::make_shared<Listener>();
  Application::shared().addListener(listener);
  EXPECT_TRUE(Application::shared().openURL("kolumta://host/invite?phone=1", "com.example"));
  EXPECT_FALSE(Application::shared().openURL("other://x"));
  Application::shared().removeListener(listener);
  // The listener would accept this scheme, but it has been removed, so nobody handles the URL.
  EXPECT_FALSE(Application::shared().openURL("kolumta://again"));
  EXPECT_THAT(listener->heard, ElementsAre("open:kolumta://host/invite?phone=1", "open:other://x"));
  // Every attempt counts, handled or not.
  EXPECT_EQ(Application::shared().recorder().count("openURL"), 3u);
}

TEST_F(ApplicationTest, EventsFromAnotherThreadAreDeliveredOnTheMainThread) {
  struct ThreadListener : ApplicationListener {
    bool onMain = false;
    bool didFinishLaunching(const Json&) override {
      onMain = dispatch::isMainThread();
      return true;
    }
  };
  auto listener = std::make_shared<ThreadListener>();
  Application::shared().addListener(listener);
  bool answered = false;
  // launch() returns the listener's answer, and that is made on the main thread, so the worker
  // depends on the main queue being run. Blocking here without running the queue would leave both
  // waiting.
  dispatch::globalQueue()->async([&] { answered = Application::shared().launch(); });
  // The closure refers to locals of this test, so the test must not go on until it has answered.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return answered; }));
  EXPECT_TRUE(listener->onMain);
}

using PushClientTest = DeviceTest;

TEST_F(PushClientTest, RecordsTheCallsOfTheApp) {
  auto& push = PushClient::shared();
  push.registerForRemoteNotificationTypes(kPushTypeBadge | kPushTypeSound | kPushTypeAlert);
  push.setupWithLaunchOptions({{"opt", true}});
  push.registerDeviceToken({1, 2, 3});
  EXPECT_TRUE(push.setBadge(7));
  // A negative badge is refused and leaves 7 in place, yet the call is recorded, which is why
  // setBadge appears twice below.
  EXPECT_FALSE(push.setBadge(-1));
  push.handleRemoteNotification({{"aps", {{"alert", "hi"}}}});

  EXPECT_TRUE(push.isStarted());
  EXPECT_EQ(push.badge(), 7);
  EXPECT_EQ(push.deviceToken(), (Bytes{1, 2, 3}));
  EXPECT_THAT(push.recorder().names(),
              ElementsAre("registerForRemoteNotificationTypes", "setupWithLaunchOptions", "registerDeviceToken",
                          "setBadge", "setBadge", "handleRemoteNotification"));
  // The three type flags combined make 7.
  EXPECT_EQ(push.recorder().calls("registerForRemoteNotificationTypes")[0].args["types"], 7);
}

TEST_F(PushClientTest, RegistrationHandsTheAppAStableDeviceToken) {
  auto listener = std::make_shared<Listener>();
  Application::shared().addListener(listener);
  PushClient::shared().registerForRemoteNotificationTypes(kPushTypeAlert);
  dispatch::drain();
  ASSERT_EQ(listener->token.size(), 32u);
  // A copy, because the next registration writes to listener->token again.
  const Bytes first = listener->token;
  PushClient::shared().registerForRemoteNotificationTypes(kPushTypeAlert);
  dispatch::drain();
  EXPECT_EQ(listener->token, first);
}

TEST_F(PushClientTest, AliasAnswersOnTheMainQueueWithTheScriptedCode) {
  auto& push = PushClient::shared();
  std::vector<std::pair<int, std::string>> answers;
  bool allOnMain = true;
  auto record = [&](int code, const std::vector<std::string>&, const std::string& alias) {
    allOnMain = allOnMain && dispatch::isMainThread();
    answers.emplace_back(code, alias);
  };
  push.setAlias("u42", record);
  // Set after the first request and before the second. Nothing has been answered yet, so the code
  // must be bound to a request when it is made: u42 gets 0 and u43 gets 6002.
  push.scriptAliasResult(6002);
  push.setAlias("u43", record);
  EXPECT_TRUE(answers.empty());  // answers come later
  dispatch::drain();
  EXPECT_THAT(answers, ElementsAre(std::pair<int, std::string>{0, "u42"}, std::pair<int, std::string>{6002, "u43"}));
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(push.alias(), "u42");  // a failed alias leaves the old one
}

TEST_F(PushClientTest, InjectedCustomMessageReachesAnObserverOnTheMainThread) {
  std::vector<std::string> contents;
  bool onMain = false;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      kPushClientDidReceiveCustomMessageNotification, [&](const foundation::Notification& n) {
        onMain = dispatch::isMainThread();
        contents.push_back(n.userInfo.value("content", ""));
      });
  // The thread has been joined, so the injection is over, and still nothing has arrived: from
  // another thread the message waits for the main queue.
  std::thread([] { PushClient::shared().injectCustomMessage("{\"n_type\":3001}"); }).join();
  EXPECT_TRUE(contents.empty());
  dispatch::drain();
  EXPECT_THAT(contents, ElementsAre("{\"n_type\":3001}"));
  EXPECT_TRUE(onMain);

  // No drain follows; from the main thread the observer is called before the injection returns.
  PushClient::shared().injectCustomMessage("on main");  // at once on the main thread
  EXPECT_THAT(contents, ElementsAre("{\"n_type\":3001}", "on main"));
}

TEST_F(PushClientTest, InjectedRemoteNotificationCarriesACompletionThatIsRecorded) {
  auto listener = std::make_shared<Listener>();
  Application::shared().addListener(listener);
  std::vector<FetchResult> results;
  PushClient::shared().injectRemoteNotification({{"n_type", 2001}}, [&](FetchResult r) { results.push_back(r); });
  ASSERT_THAT(listener->heard, ElementsAre("remote:{\"n_type\":2001}"));
  ASSERT_TRUE(listener->keptCompletion);
  // The listener's completion leads back to the function given to injectRemoteNotification() and
  // also leaves a record with the result as a number; NewData is 0.
  listener->keptCompletion(FetchResult::NewData);
  EXPECT_THAT(results, ElementsAre(FetchResult::NewData));
  auto calls = Application::shared().recorder().calls("fetchCompletion");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args["result"], 0);
}

}  // namespace applicationpushtest
}  // namespace device::testing
