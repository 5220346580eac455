// The server configuration holder against the fixture server: every sign-in of the current user asks for the
// post-sign-in configuration, which is retried every 10 s until it arrives and then announced; and the version
// check that the pre-sign-in configuration drives at launch.
#include <tuple>

#include "BackgroundFixture.h"
#include "app/AppCheckVersionWidget.h"
#include "store/KLTAppConfig.h"
#include "platform/device/Application.h"
#include "platform/device/URLOpener.h"
#include "platform/rx/Await.h"

namespace appconfigtest {

using namespace bgtest;

// The tests play the server with queued and routed replies, move a virtual clock by hand, and
// judge the outcome by counting requests per path and announcements from the holder. The version
// checks run against recorders: the alert presenter and the process exit are replaced by callbacks
// that store what they are given, so a test can inspect an alert, press its button and see the
// exit status. A configuration reaches the widget through the holder, either because launch made
// the widget follow arrivals or because a test calls the check itself.
TEST_F(BackgroundTest, EverySignInLoadsThePostSignInConfigurationRetryingUntilItArrives) {
  const auto config = pathOf("api_v2_config_after_login_config", "KLTConfigService");
  server.route("POST", pathOf("verifyAccount", "KLTUserService"),
               fixture::Reply::json(
                   {{"session_id", "S9"}, {"phone", "139"}, {"oid", kUser}, {"user_type", 75}, {"user_status", 1}}));
  // The queued 500 answers the first request; later requests fall through to the route set next.
  // This gives exactly one failure before the configuration arrives.
  server.enqueue("GET", config, fixture::Reply::json({{"error", "busy"}}, 500));
  server.route("GET", config,
               fixture::Reply::json({{"common",
                                      {{"ms_address", {{{"ip", "10.0.0.1"}, {"recommonded", 1}}}},
                                       {"book_config", {{"version", Json::object()},
                                                        {"subject", Json::object()},
                                                        {"grade", Json::object()}}}}}}));
  auto holder = container->get<KLTAppConfig>();
  int arrivals = 0;
  // Subscribing before the sign-in means that the first announcement cannot be missed, so the
  // counter can be compared with exact values below.
  auto sub = holder->didLoadConfig02().subscribe([&](const std::shared_ptr<KLTAppConfig>&) { ++arrivals; });
  EXPECT_FALSE(holder->config02ValueForKeyPath("common"));

  ASSERT_TRUE(rx::waitFor(me->verifyLogin(std::string("139"), std::string("1234"), std::string("v"),
                                          std::string("e")))
                  .completed);
  // The failed request is asked again 10 s after its failure arrived, not before. The clock stands still until the
  // failure has been handled.
  settle();
  // The count is final here, because settling waits for outstanding replies without letting
  // virtual time pass, so no retry timer can have fired.
  ASSERT_EQ(requestsTo(config), 1u);
  // The two steps bracket the delay: after 9999 ms there is still one request, and the last 1 ms
  // completes the 10000 ms and releases the second.
  dispatch::VirtualTime::advance(9999ms);
  settle();
  EXPECT_EQ(requestsTo(config), 1u);
  dispatch::VirtualTime::advance(1ms);
  ASSERT_TRUE(until([&] { return arrivals == 1; }));
  EXPECT_EQ(requestsTo(config), 2u);
  EXPECT_EQ(holder->config02ValueForKeyPath("common.ms_address"), Json::array({{{"ip", "10.0.0.1"}, {"recommonded", 1}}}));

  // The next sign-in asks again.
  ASSERT_TRUE(rx::waitFor(me->verifyLogin(std::string("139"), std::string("5678"), std::string("v"),
                                          std::string("e")))
                  .completed);
  // No error is queued this time, so a single request is enough: two from the first sign-in plus
  // one makes three.
  ASSERT_TRUE(until([&] { return arrivals == 2; }));
  EXPECT_EQ(requestsTo(config), 3u);
  sub.dispose();
}

TEST(AppCheckVersionWidgetTest, VersionsCompareTheirDigitRunsByValue) {
  // Digit runs compare as numbers, so 1.10.0 beats 1.9.2 although "1" sorts before "9" as text,
  // and 01 equals 1. When one version is the beginning of the other, the shorter is lower (1.0
  // before 1.0.0); letters compare by order (b after a).
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"1.10.0", "1.9.2", 1}, {"2.0", "1.99", 1}, {"2.3.10", "2.3.9", 1}, {"2.3.0", "2.3.0", 0},
      {"2.3.0", "2.4.0", -1}, {"1.0.01", "1.0.1", 0}, {"1.0", "1.0.0", -1}, {"1.0b", "1.0a", 1},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(AppCheckVersionWidget::compareVersions(a, b), expected) << a << " vs " << b;
  }
}

// The running version is the bundle's 1.0.0.
class VersionCheckTest : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    // The ignored version lives in the application data, outside the fixture. A value left by
    // another test could suppress an alert expected here.
    KLTAppData::appData().setIgnoreNoticeVersion(std::nullopt);
    device::URLOpener::shared().reset();
    device::URLOpener::shared().setDesktopHandoff(false);
    // The presenter is static and this callback captures the fixture, so TearDown must clear it
    // before the fixture is destroyed. The same holds for the exit callback below.
    AppCheckVersionWidget::setAlertPresenter(
        [this](const AppCheckVersionWidget::UpdateAlert& alert, std::function<void(int)> onClick) {
          alerts.push_back(alert);
          press = std::move(onClick);
        });
    // Stands in for ending the process, so that a forced alert's buttons can be pressed and the
    // test still runs on.
    AppCheckVersionWidget::setProcessExit([this](int status) { exits.push_back(status); });
    widget = std::make_shared<AppCheckVersionWidget>();
    holder = container->get<KLTAppConfig>();
  }
  void TearDown() override {
    AppCheckVersionWidget::setAlertPresenter(nullptr);
    AppCheckVersionWidget::setProcessExit(nullptr);
    KLTAppData::appData().setIgnoreNoticeVersion(std::nullopt);
    widget.reset();
    BackgroundTest::TearDown();
  }
  // Runs the check on a configuration whose "ios" entry is `ios`.
  void check(const Json& ios) {
    // The widget is not launched in the tests that use this helper, so storing the configuration
    // does not trigger a check by itself; the explicit call after it does, giving one alert at
    // most per call.
    holder->setAppConfig01(Json{{"ios", ios}});
    widget->checkVersion(holder);
  }
  static Json ios(const std::string& force, const std::string& current) {
    return Json{{"force_version", force}, {"current_version", current}, {"update_log", "修复问题\n更快"},
                {"dl_url", "https://example.com/app"}};
  }

  std::shared_ptr<AppCheckVersionWidget> widget;
  std::shared_ptr<KLTAppConfig> holder;
  std::vector<AppCheckVersionWidget::UpdateAlert> alerts;
  // Holds the click handler of the latest alert and is overwritten by the next one. Argument 0 is
  // the cancel button, 1 the update button.
  std::function<void(int)> press;
  std::vector<int> exits;
};

TEST_F(VersionCheckTest, LaunchOffersTheOptionalUpdateOnceTheConfigurationArrives) {
  const auto path = pathOf("api_v2_config", "KLTConfigService");
  server.enqueue("GET", path, fixture::Reply::json({{"error", "busy"}}, 500));
  server.route("GET", path,
               fixture::Reply::json({{"common", {{"web_url", server.url("/")}}}, {"ios", ios("1.0.0", "1.2.0")}}));
  EXPECT_TRUE(widget->applicationDidFinishLaunchingWithOptions(device::Application::shared(), Json::object()));
  // The first answer is an error: the request is repeated (10 s later) until the configuration arrives.
  ASSERT_TRUE(until([&] {
    // Moves the clock by one second per poll, and just while a single request has been made. Once
    // the retry is out the clock stops, so no further timer is pushed along by the test.
    if (requestsTo(path) == 1) dispatch::VirtualTime::advance(1s);
    return alerts.size() == 1;
  }));
  EXPECT_EQ(requestsTo(path), 2u);
  // The forced version 1.0.0 equals the running one and so does not force, while the current
  // version 1.2.0 is greater and is offered as optional.
  EXPECT_FALSE(alerts[0].forced);
  EXPECT_EQ(alerts[0].title, "发现新版本 1.2.0");
  EXPECT_EQ(alerts[0].content, "修复问题\n更快");
  EXPECT_EQ(alerts[0].cancelTitle, "取消");
  EXPECT_EQ(alerts[0].updateTitle, "立即更新");

  // Updating from an optional alert opens the download link, leaves 1.2.0 stored as the ignored
  // version and does not end the process. The stored value is what keeps 1.2.0 from being offered
  // again below.
  press(1);
  EXPECT_EQ(device::URLOpener::shared().recorder().count("openURL"), 1u);
  EXPECT_EQ(KLTAppData::appData().ignoreNoticeVersion(), "1.2.0");
  EXPECT_TRUE(exits.empty());
  // Each arrival is checked: the same version is not offered again; a newer one is.
  holder->setAppConfig01(Json{{"ios", ios("1.0.0", "1.2.0")}});
  EXPECT_EQ(alerts.size(), 1u);
  holder->setAppConfig01(Json{{"ios", ios("1.0.0", "1.3.0")}});
  EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(VersionCheckTest, WhatIsOfferedForEachConfiguration) {
  struct Case {
    Json ios;
    std::optional<bool> forced;  // nothing: no alert
  };
  // Both entries are compared with the running 1.0.0, and the forced one decides first: 1.0.1
  // forces, 0.9 does not. A missing entry counts as no update of that kind, and an empty or null
  // "ios" gives no alert.
  const std::vector<Case> cases = {
      {ios("1.0.0", "1.0.1"), false},     // equal is not greater
      {ios("1.0.1", "1.1.0"), true},
      {ios("0.9", "1.0.0"), std::nullopt},
      {Json{{"current_version", "1.0.10"}}, false},
      {Json{{"force_version", "1.0.0"}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    alerts.clear();
    check(c.ios);
    // Stops the test on a mismatch, since the next check reads the first alert and needs it to
    // exist.
    ASSERT_EQ(alerts.size(), c.forced ? 1u : 0u) << c.ios.dump();
    if (c.forced) {
      EXPECT_EQ(alerts[0].forced, *c.forced) << c.ios.dump();
    }
  }
}

TEST_F(VersionCheckTest, EitherButtonOfTheForcedAlertEndsTheProcess) {
  check(ios("2.0.0", "2.1.0"));
  ASSERT_EQ(alerts.size(), 1u);
  press(0);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(device::URLOpener::shared().recorder().count("openURL"), 0u);
  EXPECT_EQ(KLTAppData::appData().ignoreNoticeVersion(), "");
  // The forced alert is shown again for the same versions, so pressing a button has not silenced
  // it. This also supplies a fresh click handler for the second button.
  check(ios("2.0.0", "2.1.0"));
  press(1);
  // Both buttons exit with status 0, hence two zeros; the link is opened by the update button
  // alone, hence one opening in total.
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
  EXPECT_EQ(device::URLOpener::shared().recorder().count("openURL"), 1u);
}

}  // namespace appconfigtest
