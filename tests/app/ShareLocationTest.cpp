// The sharing manager over the sharing kit's stand-in, and the location manager over the location stand-in.
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "app/ShareKitWidget.h"
#include "tests/app/FrameFixture.h"
#include "frame/KLTLocationManager.h"
#include "ui/KPShareManager.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/Location.h"
#include "platform/device/Pasteboard.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/View.h"

namespace sharelocationtest {

using foundation::Json;
using device::ShareKit;

// Records the notifications of the given names with their objects.
class NotificationLog {
 public:
  // Each handler captures this, so a log has to stay where it was built: a copy or a moved log
  // would leave the handlers writing into the first object.
  NotificationLog(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, [this](const foundation::Notification& n) { seen.push_back(n); }));
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : seen) out.push_back(n.name);
    return out;
  }
  // One vector serves all the names, in order of arrival, so a test can also check the order
  // between two different notifications.
  std::vector<foundation::Notification> seen;

 private:
  // Declared after seen and so destroyed before it: while the tokens are being released, the
  // vector the handlers write to still exists.
  std::vector<foundation::ObserverToken> tokens_;
};

// ---- sharing

class ShareTest : public testing::Test {
 protected:
  // The manager is shared by the whole process, so each test starts by emptying the kit and then
  // registering again. In this order the recorder holds just the two registration calls when a
  // test body begins.
  void SetUp() override {
    manager = KPShareManager::defaultManager();
    ShareKit::shared().reset();
    manager->initAppKeys();
    views::Image::setResourceDirectory(KOLUMTA_SOURCE_DIR "/resources");
    KPShareManager::setToastPresenter([this](const std::string& text, int seconds) {
      toasts.emplace_back(text, seconds);
    });
  }
  void TearDown() override {
    // The presenter captures the fixture, which dies after the test, while the presenter is set on
    // the class. Left in place, a later toast would write into a destroyed vector.
    KPShareManager::setToastPresenter(nullptr);
    // The kit as the process-wide sharing manager left it: registered.
    ShareKit::shared().reset();
    manager->initAppKeys();
  }

  // The kit's requests after the registration, as {name, args}.
  std::vector<device::RecordedCall> requests() const {
    // Filters by name and not by position, so it works both straight after SetUp, with the two
    // registration calls still recorded, and after a test has cleared the recorder.
    std::vector<device::RecordedCall> out;
    for (const auto& call : ShareKit::shared().recorder().calls()) {
      if (call.name != "registerApp" && call.name != "enablePlatform") out.push_back(call);
    }
    return out;
  }

  // The same object in every test, so whatever one test leaves in it, such as a delegate, is still
  // there in the next.
  std::shared_ptr<KPShareManager> manager;
  std::vector<std::pair<std::string, int>> toasts;
};

TEST_F(ShareTest, RegistersTheAppKeyAndEnablesCopying) {
  // The body has called nothing yet, so both calls come from initAppKeys in SetUp: first the
  // registration, then the enabling of platform 21, the code whose row in the next test reports a
  // finished copy.
  const auto calls = ShareKit::shared().recorder().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (Json{{"appKey", "a1b2e0f9c3d5"}, {"useServerSettings", true}}));
  EXPECT_EQ(calls[1].args, (Json{{"platform", 21}}));
  EXPECT_EQ(KPShareManager::defaultManager(), manager);
}

TEST_F(ShareTest, EachCodeSendsItsRequestAndReportsItsOutcome) {
  struct Case {
    int code;
    const char* request;   // nothing for a code that shares nothing
    // Only the listed fields are compared; the request may carry others.
    Json content;          // fields of the share content that must hold
    const char* toast;
    int seconds;
    bool success;
  };
  // Held as Json so that it can stand in the table beside strings and nulls. Codes 22, 23 and 24
  // expect it as their image, although the call passes an empty picture.
  const Json inherit = device::kShareInherit;
  // Every row shares the same text without title, link or picture, so the table shows how each
  // code fills the gaps. Code 1 expects a single space for title and link, code 21 expects null
  // for both, and code 6 carries the text as its title. Only 21 succeeds, as it needs no installed
  // client.
  const Case cases[] = {
      {1, "oneKeyShare", {{"text", "邀请"}, {"title", " "}, {"url", " "}, {"mediaType", 0}, {"coordinate", nullptr}},
       "新浪微博分享失败", 1, false},
      {2, "oneKeyShare", {{"text", "邀请"}, {"defaultText", " "}}, "腾讯微博分享失败", 1, false},
      {6, "share", {{"title", "邀请"}, {"description", " "}, {"image", nullptr}}, "QQ空间分享失败", 1, false},
      {19, "showShareView", {{"text", "邀请"}, {"defaultText", ""}, {"title", nullptr}}, "短信分享失败:尚未安装该平台的客户端",
       1, false},
      {21, "share", {{"text", "邀请"}, {"title", nullptr}, {"url", nullptr}}, "复制成功", 1, true},
      {22, "share", {{"title", " "}, {"url", " "}, {"image", inherit}, {"mediaType", 0}},
       "微信分享失败:尚未安装该平台的客户端", 2, false},
      {23, "share", {{"title", " "}, {"image", inherit}}, "微信分享失败:尚未安装该平台的客户端", 2, false},
      {24, "share", {{"title", " "}, {"image", inherit}}, "QQ分享失败", 1, false},
      {3, nullptr, {}, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The recorder and the toasts outlive a pass, so they are emptied here; otherwise the checks
    // for exactly one request and one toast would count the earlier rows too.
    ShareKit::shared().recorder().clear();
    toasts.clear();
    NotificationLog log{kNotification_Share_Sccuess, kNotification_Share_Fail};
    manager->shareContent(std::string("邀请"), std::nullopt, std::nullopt, views::Image(), c.code);
    // Runs the queued work first, because the outcome need not have arrived when shareContent
    // returns.
    dispatch::drain();
    const auto sent = requests();
    // An unsupported code is dropped in silence: no request, no toast and no failure notification,
    // so a caller waiting for an outcome gets none.
    if (!c.request) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(toasts.empty());
      EXPECT_TRUE(log.seen.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, c.request);
    // A request names its target in one of two forms, a single number under "platform" or a list
    // under "platforms". For the list, the code must be its one entry.
    if (sent[0].args.contains("platform")) {
      EXPECT_EQ(sent[0].args["platform"], c.code);
    } else {
      EXPECT_EQ(sent[0].args["platforms"], Json::array({c.code}));
    }
    for (const auto& [key, value] : c.content.items()) EXPECT_EQ(sent[0].args["content"][key], value) << key;
    // The std::string makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (c.request == std::string("share")) {
      EXPECT_EQ(sent[0].args["options"], KPShareManager::authOptions());
    }
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], std::make_pair(std::string(c.toast), c.seconds));
    ASSERT_EQ(log.seen.size(), 1u);
    // The cast throws unless the object is exactly a Json, so it also pins down the payload type
    // that observers of these notifications rely on.
    const auto object = std::any_cast<Json>(log.seen[0].object);
    if (c.success) {
      EXPECT_EQ(log.seen[0].name, kNotification_Share_Sccuess);
      EXPECT_EQ(object, (Json{{"type", c.code}}));
    } else {
      EXPECT_EQ(log.seen[0].name, kNotification_Share_Fail);
      EXPECT_EQ(object, (Json{{"errMsg", device::kShareNotInstalledText}, {"type", c.code}}));
    }
  }
  // Read after the loop, so the text that code 21 copied must have survived the rows that ran
  // after it.
  EXPECT_EQ(device::Pasteboard::general().string(), "邀请");
}

TEST_F(ShareTest, WeiboSharesCarryACoordinateOnlyWhenOneIsGiven) {
  const auto image = views::Image::solid(views::Color::red(), {4, 4});
  struct Case {
    std::optional<KPShareManager::Coordinate> location;
    Json coordinate;
  };
  // Latitude ends at 90, so 91 makes the manager leave the coordinate out while the share itself
  // still goes ahead. Zero is a real value: {0, 0} has to arrive as the pair 0.0, 0.0, so absence
  // must be told from the optional and not from the numbers.
  const Case cases[] = {
      {std::nullopt, nullptr},            // no location: no coordinate (not the place at 0° N 0° E)
      {KPShareManager::Coordinate{0, 0}, Json{0.0, 0.0}},
      {KPShareManager::Coordinate{39.9, 116.4}, Json{39.9, 116.4}},
      {KPShareManager::Coordinate{91, 10}, nullptr},  // not a valid place
  };
  for (const auto& c : cases) {
    ShareKit::shared().recorder().clear();
    // Covers both overloads: the one without a location, and the one that takes an optional
    // location before the code.
    if (c.location) {
      manager->shareContent(std::string("t"), std::string("T"), std::string("u"), image, c.location, 1);
    } else {
      manager->shareContent(std::string("t"), std::string("T"), std::string("u"), image, 1);
    }
    dispatch::drain();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& content = sent[0].args["content"];
    // A real picture gives media type 1; the empty one in the table above gave 0 for the same
    // code.
    EXPECT_EQ(content["mediaType"], 1);
    EXPECT_EQ(content["image"]["mimeType"], "image/png");
    // A share to code 1 fills the units of both 1 and 2, so the coordinate rule has to hold in
    // each.
    for (const char* unit : {"1", "2"}) {
      EXPECT_EQ(content["units"][unit]["text"], "t");
      // The default makes a missing coordinate and a null one count as the same thing.
      EXPECT_EQ(content["units"][unit].value("coordinate", Json(nullptr)), c.coordinate) << unit;
    }
  }
}

TEST_F(ShareTest, ShareSheetJoinsTextAndLinkAndReportsTapsExceptForQQZone) {
  std::vector<int> clicked;
  // The link is appended to the text without a separator, so "abc" and "xyz" become "abcxyz". The
  // 2 passed before the callback comes back as the type of unit 22.
  manager->showShareActionSheet(std::string("abc"), std::string("标题"), std::string("xyz"), views::Image(), 2,
                                [&](const device::ShareContent& content, int type) {
                                  EXPECT_EQ(content.text, "abcxyz");
                                  clicked.push_back(type);
                                });
  const auto sheet = ShareKit::shared().recorder().calls("showShareActionSheet");
  ASSERT_EQ(sheet.size(), 1u);
  const auto& content = sheet[0].args["content"];
  EXPECT_EQ(content["text"], "abcxyz");
  EXPECT_EQ(content["defaultText"], "");
  EXPECT_EQ(content["units"]["22"]["type"], 2);
  // Unit 23 takes the bare text as its title, without the link and not the title that was passed
  // in.
  EXPECT_EQ(content["units"]["23"]["title"], "abc");
  EXPECT_EQ(content["units"]["23"]["text"], device::kShareInherit);
  EXPECT_EQ(content["units"]["24"]["url"], device::kShareInherit);
  // Without an image the platforms get the app's share picture.
  EXPECT_EQ(content["units"]["22"]["image"]["mimeType"], "image/png");
  // The order counts, since selectSheetItem below takes an index into this list: 3 is 微信好友 and 5
  // is QQ空间.
  std::vector<std::string> titles;
  for (const auto& item : sheet[0].args["items"]) titles.push_back(item["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"新浪微博", "腾讯微博", "QQ", "微信好友", "微信朋友圈", "QQ空间"}));
  const auto& options = sheet[0].args["options"];
  EXPECT_EQ(options["authOptions"], KPShareManager::authOptions());
  EXPECT_EQ(options["statusBarTips"], false);
  EXPECT_EQ(options["shareOptions"]["showKeyboardOnAppear"], false);
  EXPECT_EQ(options["shareOptions"]["title"], nullptr);

  ASSERT_TRUE(ShareKit::shared().selectSheetItem(5));  // QQ zone: shares, no callback
  // Without a link the text stays "abc". The first sheet is still recorded, so this one is read at
  // index 1.
  manager->showShareActionSheet(std::string("abc"), std::nullopt, std::nullopt, views::Image(), 0, [&](auto&, int t) {
    clicked.push_back(t);
  });
  EXPECT_EQ(ShareKit::shared().recorder().calls("showShareActionSheet")[1].args["content"]["text"], "abc");
  ASSERT_TRUE(ShareKit::shared().selectSheetItem(3));  // WeChat friend chat
  // Both taps sent a share request; they differ only in the callback. Had the QQ zone tap reported
  // too, clicked would hold a 6 before the 22.
  const auto shares = ShareKit::shared().recorder().calls("share");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].args["platform"], 6);
  EXPECT_EQ(shares[1].args["platform"], 22);
  EXPECT_EQ(clicked, std::vector<int>{22});

  std::vector<std::pair<int, std::string>> custom;
  manager->showCustomerShareActionSheetTypes({{22, "微信"}, {19, "短信"}},
                                             [&](int code, const std::string& title) { custom.emplace_back(code, title); });
  // Index 1 is the second pair handed in, {19, "短信"}, so the callback gets that code with that
  // title.
  ASSERT_TRUE(ShareKit::shared().selectSheetItem(1));
  EXPECT_EQ(custom, (std::vector<std::pair<int, std::string>>{{19, "短信"}}));
  EXPECT_EQ(ShareKit::shared().recorder().count("share"), 2u);  // the custom sheet only reports
}

TEST_F(ShareTest, SignInReachesEveryListenerOnceEach) {
  // Writes successes and failures into one list as "id/type" or "message/type", so a single
  // comparison covers the outcome, the platform and the order.
  struct Listener : KPShareManagerDelegate {
    std::vector<std::string> events;
    void didAuthority(const std::string& id, int type) override { events.push_back(id + "/" + std::to_string(type)); }
    void didAuthorityFail(const std::string& e, int type) override { events.push_back(e + "/" + std::to_string(type)); }
  };
  auto listener = std::make_shared<Listener>();
  // Counted relative to the start, because the shared manager may already have delegates from
  // elsewhere.
  const auto before = manager->delegates.size();
  manager->addDelegate(listener);
  // Adding the same listener again must change nothing, and neither must removing one that was
  // never added. Together the three calls raise the count by one.
  manager->addDelegate(listener);
  manager->removeDelegate(std::make_shared<Listener>());
  EXPECT_EQ(manager->delegates.size(), before + 1);

  // Only platform 1 gets a scripted user, so the first sign-in succeeds with "u-1" and the second,
  // on platform 6, fails as not installed.
  ShareKit::shared().scriptUserInfo(1, {{"uid", "u-1"}, {"type", 1}});
  manager->weiboSinaLogin(listener);
  manager->qqLogin(listener);
  dispatch::drain();
  EXPECT_EQ(listener->events, (std::vector<std::string>{"u-1/1", std::string(device::kShareNotInstalledText) + "/6"}));
  // Both sign-ins were given a listener that was already registered; neither may add it again, or
  // each event would reach it twice.
  EXPECT_EQ(manager->delegates.size(), before + 1);
  manager->removeDelegate(listener);
  EXPECT_EQ(manager->delegates.size(), before);
}

TEST_F(ShareTest, ReturningLinksReachTheKitThroughTheManager) {
  ShareKitWidget widget;
  EXPECT_FALSE(widget.applicationHandleOpenURL(Application::shared(), "wx0123://platformId=wechat"));
  EXPECT_FALSE(widget.applicationOpenURL(Application::shared(), "tencent0123://qzapp", "com.qq", nullptr));
  const auto calls = ShareKit::shared().recorder().calls();
  // Two registration calls from SetUp and one for each link, so the links are at 2 and 3. They are
  // recorded although both handlers returned false.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].args["url"], "wx0123://platformId=wechat");
  EXPECT_EQ(calls[3].args["sourceApplication"], "com.qq");
}

// ---- location

class LocationTest : public testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<frametest::ScopedApp>();
    device::LocationService::shared().reset();
  }
  // The manager goes first, while the location service and the app are still there. Left to the
  // members' own destruction, app_ would go before it, being declared later.
  void TearDown() override {
    manager.reset();
    device::LocationService::shared().reset();
    // Takes back the system version that the last test overrides, which would otherwise carry over
    // into other tests.
    device::DeviceInfo::reset();
    app_.reset();
  }

  void make(const Json& configuration) {
    device::LocationService::shared().configure(configuration);
    manager = std::make_shared<KLTLocationManager>();
    manager->awakeFromContainer();
  }

  // The points lie one degree of latitude apart, 31.2, 32.2, 33.2 and so on, so a test can tell
  // which sample was kept.
  static Json positions(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"latitude", 31.2 + i}, {"longitude", 121.5}});
    return list;
  }

  std::shared_ptr<KLTLocationManager> manager;
  std::unique_ptr<frametest::ScopedApp> app_;
};

TEST_F(LocationTest, StartGeoSamplesOncePostsThePlaceAndStops) {
  dispatch::ScopedVirtualTime time;
  make({{"authorization", 4},
        {"positions", positions(3)},
        {"placemarks", Json::array({{{"country", "中国"}, {"state", "上海市"}, {"locality", ""},
                                     {"subLocality", "浦东新区"}, {"thoroughfare", "世纪大道"}}})}});
  NotificationLog log{__LocationSuccess__, __LocationFail__, __GEOSuccess__, __GEOFail__};
  std::vector<std::optional<Json>> addresses;
  // The single entry expected below also means that subscribing does not deliver the address held
  // at that moment.
  manager->addressChanges().subscribe([&](const std::optional<Json>& a) { addresses.push_back(a); });
  manager->startGeo();
  // Long enough for more than one sample, so the single success notification shows that sampling
  // stopped after the first.
  dispatch::VirtualTime::advance(std::chrono::seconds(5));
  EXPECT_EQ(log.names(), (std::vector<std::string>{__LocationSuccess__, __GEOSuccess__}));
  // The state comes back as the province, the subLocality as the zone and the thoroughfare as the
  // street. The empty locality leaves no entry at all.
  const Json expected = {{"country", "中国"}, {"province", "上海市"}, {"zone", "浦东新区"}, {"street", "世纪大道"}};
  EXPECT_EQ(std::any_cast<Json>(log.seen[1].object), expected);
  EXPECT_EQ(addresses, (std::vector<std::optional<Json>>{expected}));
  ASSERT_TRUE(manager->location());
  EXPECT_DOUBLE_EQ(manager->location()->latitude, 31.2);
  EXPECT_FALSE(device::LocationService::shared().isUpdating());
  EXPECT_FALSE(manager->mapUtil()->view()->superview());
  // The mode flag stays set after the run has ended, so it does not tell whether sampling is still
  // going on.
  EXPECT_TRUE(manager->isGeo());
}

TEST_F(LocationTest, StartLocationReportsEveryPositionUntilStopped) {
  dispatch::ScopedVirtualTime time;
  make({{"authorization", 4}, {"positions", positions(3)}, {"interval", 1}});
  NotificationLog log{__LocationSuccess__, __GEOSuccess__};
  manager->startLocation();
  // With an interval of 1 s, 1.5 s leaves room for at least one report before the stop; the exact
  // number is left open.
  dispatch::VirtualTime::advance(std::chrono::milliseconds(1500));
  const auto seenEarly = log.seen.size();
  EXPECT_GE(seenEarly, 1u);
  manager->stopLocation();
  dispatch::VirtualTime::advance(std::chrono::seconds(5));
  EXPECT_EQ(log.seen.size(), seenEarly);
  for (const auto& name : log.names()) EXPECT_EQ(name, __LocationSuccess__);
  // No address lookup is even started in this mode, so it is not just a result that went
  // unreported.
  EXPECT_EQ(device::LocationService::shared().recorder().count("reverseGeocode"), 0u);
}

TEST_F(LocationTest, FailuresClearTheValuesAndPostTheirErrors) {
  struct Case {
    const char* name;
    Json configuration;
    std::vector<std::string> notifications;
  };
  // In the first row a position arrives and only the lookup fails, so success is posted before the
  // failure. In the second no position ever comes and the lookup is not reached.
  const Case cases[] = {
      {"geocoding fails",
       {{"authorization", 4}, {"positions", positions(1)}, {"geocodeError", {{"code", 8}, {"description", "no place"}}}},
       {__LocationSuccess__, __GEOFail__}},
      {"denied", {{"authorization", 2}, {"positions", positions(1)}}, {__LocationFail__}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each pass, so no time or pending timer of one row runs on into the next.
    dispatch::ScopedVirtualTime time;
    make(c.configuration);
    NotificationLog log{__LocationSuccess__, __LocationFail__, __GEOSuccess__, __GEOFail__};
    manager->startGeo();
    dispatch::VirtualTime::advance(std::chrono::seconds(3));
    EXPECT_EQ(log.names(), c.notifications);
    EXPECT_FALSE(manager->address());
    const auto error = std::any_cast<foundation::Error>(log.seen.back().object);
    EXPECT_EQ(error.domain, device::kLocationErrorDomain);
    // Only a refused position leaves no location; in the other row one was found before the lookup
    // failed.
    if (c.notifications.back() == __LocationFail__) {
      EXPECT_FALSE(manager->location());
    }
    EXPECT_FALSE(device::LocationService::shared().isUpdating());
  }
}

TEST_F(LocationTest, GrantedPermissionStartsSamplingByItself) {
  dispatch::ScopedVirtualTime time;
  make({{"authorization", 0}, {"requestAnswer", 2}, {"positions", positions(1)}});
  dispatch::drain();
  auto& service = device::LocationService::shared();
  // Statuses 0, 1 and 2 must not start the service; 3, set below, must do so without any call to
  // startGeo or startLocation.
  for (int status : {0, 1, 2}) {
    service.setAuthorizationStatus(status);
    dispatch::drain();
    EXPECT_FALSE(service.isUpdating()) << status;
  }
  NotificationLog log{__LocationSuccess__};
  service.setAuthorizationStatus(3);
  dispatch::VirtualTime::advance(std::chrono::seconds(2));
  // Sampling goes on after the first position here, unlike after startGeo, which stops the
  // service.
  EXPECT_TRUE(service.isUpdating());
  EXPECT_FALSE(log.seen.empty());
}

TEST_F(LocationTest, OnlySystemsBeforeEightTrackFromTheStart) {
  // "10.0" and "12.4" catch a comparison by text: there "10.0" sorts before "8.0" and would
  // wrongly count as an older system.
  for (const auto& [version, tracks] : std::vector<std::pair<std::string, bool>>{
           {"7.1", true}, {"8.0", false}, {"10.0", false}, {"12.4", false}}) {
    device::DeviceInfo::overrideSystemVersion(version);
    auto source = std::make_shared<GeoMapKitDataSource>();
    EXPECT_EQ(source->showsUserLocation(), tracks) << version;
  }
}

}  // namespace sharelocationtest
