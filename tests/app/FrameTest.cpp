// The application delegate, the widget registry, the container module and the start-up manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "account/AccountRegistration.h"
#include "account/KLTFeedbackManager.h"
#include "api/ApiRegistration.h"
#include "app/AppDelegate.h"
#include "app/PushClientWidget.h"
#include "frame/BaseClasses.h"
#include "frame/DeviceInfo.h"
#include "app/KLTAppStartupManager.h"
#include "frame/KLTInjectionModule.h"
#include "frame/KVStoreSource.h"
#include "frame/VDLogUtils.h"
#include "classes/ClassesRegistration.h"
#include "classes/KLTAlertManager.h"
#include "home/HomeRegistration.h"
#include "home/KLTActivityManager.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/FrameFixture.h"

namespace frametests {

using foundation::Json;

// Records every event a widget receives.
class RecordingWidget : public AppDelegateWidget {
 public:
  // Events in the order they arrived, one word each. The tests compare the whole list, so a
  // missing, doubled or misplaced event fails them.
  std::vector<std::string> events;
  bool applicationDidFinishLaunchingWithOptions(Application&, const Json&) override {
    events.push_back("launch");
    return false;
  }
  void applicationWillResignActive(Application&) override { events.push_back("resign"); }
  void applicationDidBecomeActive(Application& app) override {
    events.push_back("active");
    // The badge is set from inside the event on purpose: the delegate test expects 0 afterwards,
    // which holds only if the delegate clears the badge after the widgets have had their turn.
    app.setIconBadgeNumber(7);
  }
  void applicationWillEnterForeground(Application&) override { events.push_back("foreground"); }
  void applicationDidReceiveRemoteNotification(Application&, const Json&) override { events.push_back("remote"); }
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application&, const Json&,
                                                                     FetchCompletionHandler) override {
    // The completion handler is left uncalled, so this widget adds nothing to the number of
    // completions the delegate test counts.
    events.push_back("remote-fetch");
  }
  void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&, const foundation::Error&) override {
    events.push_back("register-failed");
  }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&, const foundation::Bytes&) override {
    events.push_back("token");
  }
  bool applicationOpenURL(Application&, const std::string&, const std::string&, const Json&) override {
    events.push_back("open-url");
    // This widget refuses the URL while the delegate is still expected to answer true, so a
    // widget's refusal must not become the delegate's answer.
    return false;
  }
  bool applicationHandleOpenURL(Application&, const std::string&) override {
    events.push_back("handle-url");
    return false;
  }
};
// The registry holds one instance per class, so a test needs a type of its own even where nothing
// is added to the recording.
class FirstWidget : public RecordingWidget {};
// Leaves the registry while it handles the launch event (as the analytics widget does).
class LeavingWidget : public RecordingWidget {
 public:
  // The event is recorded first and the widget removed afterwards, still inside the call. The
  // registry is therefore changed while the delegate is passing the launch event round, and the
  // delegate has to cope with that.
  bool applicationDidFinishLaunchingWithOptions(Application& a, const Json& o) override {
    RecordingWidget::applicationDidFinishLaunchingWithOptions(a, o);
    AppDelegateWidget::unregisterWidget<LeavingWidget>();
    return true;
  }
};
// Must never be passed to registerWidget: it stands for the unknown class in the lookup and
// removal checks.
class NeverRegistered : public AppDelegateWidget {};

using FakeMe = frametest::ScriptedMe;

// Starts the whole app for each test, so every test has a fresh container and widget registry. The
// app sits in a unique_ptr so that TearDown decides when the shutdown runs.
class FrameTest : public testing::Test {
 protected:
  void SetUp() override { app_ = std::make_unique<frametest::ScopedApp>(); }
  // The start-up's shutdown also puts the widget registry back to its defaults.
  void TearDown() override { app_.reset(); }

  std::unique_ptr<frametest::ScopedApp> app_;
};

TEST_F(FrameTest, EveryForwardedEventReachesEachWidgetAndTheDelegateKeepsItsOwnAnswers) {
  AppDelegateWidget::registerWidget<FirstWidget>();
  AppDelegateWidget::registerWidget<LeavingWidget>();
  // The pointers are taken before the launch because the leaving widget can't be found afterwards;
  // holding it here also keeps its events readable once the registry has let it go.
  auto first = AppDelegateWidget::findWidget<FirstWidget>();
  auto leaving = AppDelegateWidget::findWidget<LeavingWidget>();
  ASSERT_TRUE(first && leaving);

  AppDelegate delegate;
  Application& app = Application::shared();
  EXPECT_TRUE(delegate.applicationDidFinishLaunchingWithOptions(app, Json::object()));
  // The leaving widget had the launch event and nothing after it.
  EXPECT_EQ(leaving->events, std::vector<std::string>{"launch"});
  EXPECT_FALSE(AppDelegateWidget::findWidget<LeavingWidget>());

  // Starts from a badge other than 0, so the 0 expected below can't simply be the value it had
  // before.
  app.setIconBadgeNumber(3);
  delegate.applicationWillResignActive(app);
  delegate.applicationDidBecomeActive(app);
  EXPECT_EQ(app.iconBadgeNumber(), 0);  // whatever a widget set during the event
  delegate.applicationWillEnterForeground(app);
  delegate.applicationDidReceiveRemoteNotification(app, Json::object());
  int completions = 0;
  delegate.applicationDidReceiveRemoteNotificationFetchCompletionHandler(app, Json::object(),
                                                                         [&](device::FetchResult) { ++completions; });
  delegate.applicationDidFailToRegisterForRemoteNotificationsWithError(app, foundation::Error("x", 1));
  // The device token is two arbitrary bytes; the recording widget notes only that a token arrived,
  // not its content.
  delegate.applicationDidRegisterForRemoteNotificationsWithDeviceToken(app, {1, 2});
  EXPECT_TRUE(delegate.applicationOpenURL(app, "kolumta://nothing", "src", nullptr));
  EXPECT_TRUE(delegate.applicationHandleOpenURL(app, "kolumta://nothing"));
  // The recording widget overrides neither of these two events, so they leave no trace and the
  // expected list ends with "handle-url".
  delegate.applicationDidEnterBackground(app);
  delegate.applicationWillTerminate(app);

  // Neither the delegate nor the widget base calls it; the push widget, registered by default, answers once.
  ASSERT_TRUE(AppDelegateWidget::findWidget<PushClientWidget>());
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(first->events, (std::vector<std::string>{"launch", "resign", "active", "foreground", "remote",
                                                     "remote-fetch", "register-failed", "token", "open-url",
                                                     "handle-url"}));
}

TEST_F(FrameTest, TheDeviceApplicationDriverReachesTheWidgetsThroughTheDelegate) {
  AppDelegateWidget::registerWidget<FirstWidget>();
  auto widget = AppDelegateWidget::findWidget<FirstWidget>();
  auto& app = device::Application::shared();
  // The device application is shared by the whole process. It is reset before and after, so that
  // neither this test nor a later one works with the other's state and listeners.
  app.reset();
  auto delegate = std::make_shared<AppDelegate>();
  app.addListener(delegate);
  EXPECT_TRUE(app.launch());  // launch finished, then active
  EXPECT_EQ(app.iconBadgeNumber(), 0);
  EXPECT_TRUE(app.openURL("kolumta://x"));  // the delegate answers YES
  EXPECT_TRUE(app.enterBackground());
  EXPECT_TRUE(app.terminate());
  // Going to the background from the active state reaches the widget as "resign". Terminating
  // after that adds nothing to the list.
  EXPECT_EQ(widget->events, (std::vector<std::string>{"launch", "active", "open-url", "resign"}));
  app.reset();
}

TEST_F(FrameTest, RegistryKeepsOneInstancePerClassAndIgnoresUnknownClasses) {
  AppDelegateWidget::registerWidget<FirstWidget>();
  // Holding the first instance keeps it alive, so the second can't be given the same address and
  // the comparison of the two pointers means something.
  auto older = AppDelegateWidget::findWidget<FirstWidget>();
  const auto count = AppDelegateWidget::allWidgets().size();
  // Registering the same class again creates a new instance that takes the place of the old one:
  // the lookup returns another object while the number of widgets stays the same.
  AppDelegateWidget::registerWidget<FirstWidget>();
  auto newer = AppDelegateWidget::findWidget<FirstWidget>();
  EXPECT_NE(older, newer);
  EXPECT_EQ(AppDelegateWidget::allWidgets().size(), count);
  EXPECT_FALSE(AppDelegateWidget::findWidget<NeverRegistered>());
  // Removing a class that isn't registered changes nothing and doesn't throw.
  AppDelegateWidget::unregisterWidget<NeverRegistered>();
  EXPECT_EQ(AppDelegateWidget::allWidgets().size(), count);
  // The name is the readable one with its namespace, not the bare class name.
  EXPECT_EQ(AppDelegateWidget::classNameOf(typeid(FirstWidget)), "frametests::FirstWidget");
}

TEST_F(FrameTest, TheBaseWidgetAnswers) {
  // Used without a subclass to fix the defaults a widget inherits when it overrides nothing: false
  // for the launch, true for both URL events. Null launch options and a null annotation are
  // accepted.
  AppDelegateWidget base;
  Application& app = Application::shared();
  EXPECT_FALSE(base.applicationDidFinishLaunchingWithOptions(app, nullptr));
  EXPECT_TRUE(base.applicationOpenURL(app, "x", "y", nullptr));
  EXPECT_TRUE(base.applicationHandleOpenURL(app, "x"));
}

// ---- container and module

class ProbeDependency : public di::Injectable {};
// Watches the order in which the container sets up an object. injectDependencies has to come
// first, because awakeFromContainer notes whether the dependency was already there.
class ProbeManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override { dependency = c.get<ProbeDependency>(); }
  // Counting the calls, not just setting a flag, also shows a hook that runs twice.
  void awakeFromContainer() override { dependencyAtAwake = dependency != nullptr; ++awakes; }
  std::shared_ptr<ProbeDependency> dependency;
  bool dependencyAtAwake = false;
  int awakes = 0;
};
class ProbeModule : public KLTInjectionModule {
 public:
  void configure() override {
    // The base call lists the app's own eager singletons; ProbeManager is added to them, not put
    // in their place.
    KLTInjectionModule::configure();
    registerEagerSingleton<ProbeManager>();
  }
};
// A data source is created anew for each request, which contradicts being created once at build;
// the module below asks for exactly that.
class NotASingleton : public BaseDataSource {};
class BadModule : public di::Module {
 public:
  void configure() override { registerEagerSingleton<NotASingleton>(); }
};

TEST_F(FrameTest, EagerSingletonsAreCreatedAtBuildWithDependenciesBeforeTheirAwakeHook) {
  // Both classes are registered before the build, since the build already creates ProbeManager and
  // fills in its dependency.
  BaseManager::registerSubclass<ProbeManager>("ProbeManager");
  di::registerClass<ProbeDependency>(di::Scope::Singleton, "ProbeDependency");
  ProbeModule module;
  auto container = di::Container::build(module);
  auto probe = container->get<ProbeManager>();
  // The build has created and awoken the probe, and get only hands out that same instance, so the
  // count is 1 and not 2.
  EXPECT_EQ(probe->awakes, 1);
  EXPECT_TRUE(probe->dependencyAtAwake);
  // The app's eager managers exist with their declared dependencies filled.
  auto feedback = container->get<KLTFeedbackManager>();
  auto activity = container->get<KLTActivityManager>();
  auto alert = container->get<KLTAlertManager>();
  EXPECT_TRUE(feedback->me && feedback->feedbackService);
  EXPECT_TRUE(activity->me && activity->activityService);
  EXPECT_EQ(alert->me, feedback->me);  // one current user
  EXPECT_EQ(container->get<KLTAppStartupManager>(), container->get<KLTAppStartupManager>());
  // Registering a folder again lists nothing twice.
  registerHomeClasses();
  auto names = KLTInjectionModule::eagerSingletonNames();
  // Sorting is needed twice: adjacent_find sees only duplicates that stand next to each other, and
  // binary_search requires a sorted range.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "an eager singleton listed twice";
  for (const char* name : {"KLTActivityManager", "KLTAlertManager", "KLTAppStartupManager", "KLTFeedbackManager"}) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(name))) << name;
  }

  // Registered like any other data source, so that a missing registration isn't what makes the
  // build throw.
  BaseDataSource::registerSubclass<NotASingleton>("NotASingleton");
  BadModule bad;
  EXPECT_THROW(di::Container::build(bad), di::ContainerError);
}

TEST_F(FrameTest, ScopesFollowTheBaseClassFromAnyThread) {
  // A class the container was never told about can still be requested, and each request gives a
  // new object.
  struct Unregistered : di::Injectable {};
  auto container = di::defaultContainer();
  // Both results live until the end of the statement, so two separate objects can't share an
  // address here.
  EXPECT_NE(container->get<Unregistered>(), container->get<Unregistered>());
  EXPECT_NE(container->get<KVStoreSource>(), container->get<KVStoreSource>());  // a data source: new each time

  // Raw pointers are enough, as only identity is compared: four threads that were given one
  // singleton leave one entry in the set.
  std::set<KLTAlertManager*> seen;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // The lookup happens before the lock is taken, so the threads really compete in the
      // container. The mutex protects only the set.
      auto p = di::getBeanFromDIContainer<KLTAlertManager>().get();
      std::lock_guard lock(m);
      seen.insert(p);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(FrameTest, ActivityManagerFollowsRoleChangesOfTheCurrentUser) {
  // Overrides the hook to note each role, which shows the calls without depending on what the real
  // handler does.
  struct Recording : KLTActivityManager {
    std::vector<Json> roles;
    void roleDidChange(const Json& t) override { roles.push_back(t); }
  };
  auto me = std::make_shared<FakeMe>();
  auto manager = std::make_shared<Recording>();
  // No container builds this manager, so its dependency is set by hand, and before
  // awakeFromContainer, where it starts to follow the user's role changes.
  manager->me = me;
  manager->awakeFromContainer();
  me->sendRole(75);
  me->sendRole(0);
  // Runs the work still queued, so both changes have been delivered before the list is compared.
  // The order has to be kept: 75, then 0.
  dispatch::drain();
  EXPECT_EQ(manager->roles, (std::vector<Json>{75, 0}));
}

// ---- start-up manager

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    // The scripted user is bound into the container here, before any test creates a start-up
    // manager, so its sign-in answer is the one the manager gets.
    frame_ = std::make_unique<frametest::ScopedFrameContainer>();
    container_ = frame_->container;
    me_ = frame_->me;
  }
  // This runs the app's shutdown at once, while container_ and me_ still hold their objects until
  // the fixture itself is destroyed.
  void TearDown() override { frame_.reset(); }
  std::unique_ptr<frametest::ScopedFrameContainer> frame_;
  std::shared_ptr<di::Container> container_;
  std::shared_ptr<FakeMe> me_;
};

TEST_F(StartupTest, AppDidFinishStartChangesOneSecondAfterEachSignInAnswer) {
  struct Case {
    const char* name;
    rx::Signal<Json> answer;
    KLTAppStartupManager::Reply expected;
    // A sign-out (a 401 of another request) half a second after the answer, while it waits to be passed on.
    bool signedOutMeanwhile = false;
  };
  const Json reply = {{"user_type", 75}};
  // A reply is passed on as it is, an error becomes an empty reply, and a sign-out during the wait
  // empties a reply that had already arrived.
  const Case cases[] = {
      {"reply", rx::Signal<Json>::just(reply), reply},
      {"error", rx::Signal<Json>::error(foundation::Error("test", 401)), std::nullopt},
      {"reply, then signed out", rx::Signal<Json>::just(reply), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own virtual clock. It is declared before the manager and so outlives it.
    dispatch::ScopedVirtualTime time;
    me_->answer = c.answer;
    auto manager = std::make_shared<KLTAppStartupManager>();
    std::vector<KLTAppStartupManager::Reply> seen;
    // Subscribed before initProcess, so a change that came too early would be seen and fail the
    // check at 999 ms.
    manager->appDidFinishStartChanges().subscribe([&](const KLTAppStartupManager::Reply& r) { seen.push_back(r); });
    manager->initProcess();
    dispatch::VirtualTime::advance(std::chrono::milliseconds(500));
    // Sent at 500 ms, in the middle of the wait. It must not bring the change forward or cause a
    // second one: there is still a single value, at 1000 ms.
    if (c.signedOutMeanwhile) foundation::NotificationCenter::defaultCenter().post(KLTShowLoginNotification);
    dispatch::VirtualTime::advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(seen.empty());
    // 500 + 499 = 999 ms have passed without a change; this last millisecond completes the second.
    dispatch::VirtualTime::advance(std::chrono::milliseconds(1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.expected);
    // The stored value has to agree with the one just announced, also when it is empty.
    EXPECT_EQ(manager->appDidFinishStart(), c.expected);
  }
}

struct Woken : BaseManager {
  // Counts constructions for the whole process, so a test compares it with an earlier reading, not
  // with a fixed number.
  static inline int created = 0;
  Woken() { ++created; }
};

TEST_F(StartupTest, InitProcessWakesTheManagersThatPluggedIn) {
  BaseManager::registerSubclass<Woken>("Woken");
  // registerSubclass makes the class known to the container; this call puts it on the list that
  // initProcess goes through.
  KLTAppStartupManager::awakenAtLaunch<Woken>("Woken");
  KLTAppStartupManager::awakenAtLaunch<Woken>("Woken");  // a second plug-in under the same name replaces the first
  const int before = Woken::created;
  dispatch::ScopedVirtualTime time;
  std::make_shared<KLTAppStartupManager>()->initProcess();
  // Exactly one more: the manager is created by initProcess, and the double plug-in doesn't create
  // it twice.
  EXPECT_EQ(Woken::created, before + 1);
  const auto names = KLTAppStartupManager::managersToAwaken();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Woken")), 1);
}

// ---- data-source base

TEST(BaseDataSourceTest, ReplaceSlashAndUserAgent) {
  EXPECT_EQ(BaseDataSource::replaceSlash(std::string("abc")), "abc");
  // Each slash becomes one space and neighbours aren't merged, so "//" gives two spaces. No text
  // at all gives an empty string.
  EXPECT_EQ(BaseDataSource::replaceSlash(std::string("a/b//c")), "a b  c");
  EXPECT_EQ(BaseDataSource::replaceSlash(std::nullopt), "");
  EXPECT_EQ(BaseDataSource::replaceSlash(std::string()), "");

  // The types 0 to 5 have a text; values on either side of that range, here 6 and -1, give an
  // empty one.
  const std::pair<std::int64_t, const char*> types[] = {{0, "No wifi or cellular"}, {1, "2G"}, {2, "3G"}, {3, "4G"},
                                                        {4, "LTE"}, {5, "Wifi"}, {6, ""}, {-1, ""}};
  for (auto [type, text] : types) EXPECT_EQ(BaseDataSource::networkStateText(type), text);

  // System name, version and device name all contain slashes. They are replaced before the parts
  // are joined, so the only slashes left are the four separators between five parts.
  device::DeviceInfo::overrideSystemName("Sys/Name");
  device::DeviceInfo::overrideSystemVersion("1/2");
  device::DeviceInfo::overrideMachine("iPhone5,3");  // a readable name with slashes
  device::DeviceInfo::setDataNetworkType(device::kDataNetworkWifi);
  const auto agent = BaseDataSource::kltUserAgent();
  // This test has no fixture to undo its overrides, so it resets them itself, as soon as the agent
  // text has been built.
  device::DeviceInfo::reset();
  EXPECT_EQ(std::count(agent.begin(), agent.end(), '/'), 4) << agent;
  EXPECT_TRUE(agent.starts_with("Sys Name/1 2/iPhone5C(A1456 A1532)/")) << agent;
  EXPECT_TRUE(agent.ends_with("/Wifi")) << agent;
}

// The toolkit's log operation says nothing, whatever it is given.
TEST(VDLogUtilsTest, LogWritesNothing) {
  // Both streams are captured, since a log could go to either. The three calls cover different
  // argument types: JSON, text outside ASCII and a shared object.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  VDLogUtils::log(Json{{"oid", "u1"}});
  VDLogUtils::log(std::string("文本"));
  VDLogUtils::log(std::make_shared<BaseManager>());
  // Flushes every open C output stream, so text still sitting in a buffer would reach the capture
  // before it is read.
  std::fflush(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace frametests
