// The smaller application widgets: push custom messages reaching the message manager, the badge on resign-active,
// the fetch handler, unsent messages failed at launch, and links of the app's scheme.
#include "BackgroundFixture.h"
#include "app/AppAutoLoginWidget.h"
#include "app/AppConfigWidget.h"
#include "app/PushClientWidget.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Application.h"
#include "platform/device/PushClient.h"
#include "store/KLTClass.h"
#include "store/KLTMessage.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSystemNotice.h"

namespace appwidgetstest {

using namespace bgtest;

// Link parsing is checked as a plain table, without a fixture. The other tests call the widgets'
// application callbacks directly, as the system would, and read the effects from the push client,
// the application badge and the stored records. Their fixture replaces the fixed session of its
// base with one held in a member, so a test starts signed out and chooses when a session exists.
// Work that a callback queues must be drained or waited for before its result is read.
TEST(AppAutoLoginWidgetTest, LaunchParametersOfLinks) {
  struct Case {
    std::string url;
    // No value means that the link is not one of the app's and yields no launch parameters at all,
    // which differs from an app link with an empty parameter object.
    std::optional<Json> params;
  };
  // The edge cases: a piece without "=" is left out, a repeated key keeps its last value (a=1&a=2
  // gives 2), and a link without a path has a null last component. The scheme is matched with its
  // case, so "Kolumta" is refused.
  const std::vector<Case> cases = {
      {"kolumta://host/ABC?a=1&b=2",
       Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", "ABC"}, {"openUrlParams", {{"a", "1"}, {"b", "2"}}}}},
      {"kolumta://host/invite?phone=13800000000",
       Json{{"isOpenKolumtaUrl", true},
            {"openUrlLastCommponent", "invite"},
            {"openUrlParams", {{"phone", "13800000000"}}}}},
      {"kolumta://host/x?a=1&b", Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", "x"}, {"openUrlParams", {{"a", "1"}}}}},
      {"kolumta://host/y?a=1&a=2", Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", "y"}, {"openUrlParams", {{"a", "2"}}}}},
      {"kolumta://host", Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", nullptr}, {"openUrlParams", Json::object()}}},
      // Pairs split at "&" and then at the first "="; both sides percent-decoded, a bad escape kept as written.
      {"kolumta://host/invite?phone=138%2000&sig=x=y&name=%E5%BC%A0%E4%B8%89&t%6Fk=ab%3D%3D&bad=%ZZ",
       Json{{"isOpenKolumtaUrl", true},
            {"openUrlLastCommponent", "invite"},
            {"openUrlParams",
             {{"phone", "138 00"}, {"sig", "x=y"}, {"name", "张三"}, {"tok", "ab=="}, {"bad", "%ZZ"}}}}},
      {"wx1234://platformId=wechat", std::nullopt},
      {"Kolumta://host/ABC", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AppAutoLoginWidget::launchParamsOf(c.url), c.params) << c.url;
}

class AppWidgetTest : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    device::PushClient::shared().reset();
    // Must come after the base SetUp, which installs a provider with a fixed session. The lambda
    // reads the member at each call, so a test can change the session later without installing it
    // again.
    api::setSessionIdProvider([this] { return session; });
  }
  // Empty at the start of each test, which the code under test sees as signed out.
  std::optional<std::string> session;
};

TEST_F(AppWidgetTest, PushCustomMessagesReachTheMessageManager) {
  signIn(25);
  PushClientWidget widget;
  auto& app = device::Application::shared();
  EXPECT_TRUE(widget.applicationDidFinishLaunchingWithOptions(app, Json::object()));
  EXPECT_TRUE(device::PushClient::shared().isStarted());
  std::vector<KLTSystemNotice::Announcement> seen;
  // The subscription must exist before the message is injected, or its announcement could pass
  // unseen. It is disposed at the end because the callback refers to a local vector.
  auto sub = container->get<KLTSystemNotice>()->didReceiveSystemNotice().subscribe(
      [&](const KLTSystemNotice::Announcement& a) { seen.push_back(a); });
  device::PushClient::shared().injectCustomMessage(Json{{"n_type", 2012}, {"oid", "n5"}, {"n_text", "已通过"}}.dump());
  // The message passes through queues on its way from the push client to the notice store, so the
  // test polls; asserting the size also guards the access to the first element below.
  ASSERT_TRUE(until([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].first.at(0)->oid(), "n5");
  // The announcement carries the role along with the notices: 25 is the type given to signIn
  // above.
  EXPECT_EQ(seen[0].second, 25);

  // The system expects the completion handler to be called once for each notification, so calls
  // are counted. The result starts as Failed, so that NewData can come only from the handler.
  int calls = 0;
  device::FetchResult result = device::FetchResult::Failed;
  widget.applicationDidReceiveRemoteNotificationFetchCompletionHandler(app, Json{{"n_type", 3001}},
                                                                       [&](device::FetchResult r) {
                                                                         ++calls;
                                                                         result = r;
                                                                       });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, device::FetchResult::NewData);
  sub.dispose();
}

TEST_F(AppWidgetTest, BadgeOnResignActiveFollowsTheUnreadCounts) {
  PushClientWidget widget;
  auto& app = device::Application::shared();
  // A non-zero starting badge shows whether the callback wrote to it: signed out it becomes 0,
  // while signed in without read records the 9 stays.
  app.setIconBadgeNumber(9);
  widget.applicationWillResignActive(app);  // signed out
  EXPECT_EQ(app.iconBadgeNumber(), 0);
  EXPECT_EQ(device::PushClient::shared().badge(), 0);

  // Both parts are set up here: the session that the provider returns and the stored current user,
  // whose id keys the read records below.
  session = "S1";
  signIn(75);
  app.setIconBadgeNumber(9);
  widget.applicationWillResignActive(app);  // no read records: unchanged
  EXPECT_EQ(app.iconBadgeNumber(), 9);

  // One record per class for the current user. The counts 3, 4 and 5 make each combination of
  // classes give a different sum, so the badge tells which ones were added: 12 is all three.
  for (auto [clazz, n] : {std::pair{"c1", 3}, std::pair{"c2", 4}, std::pair{"left", 5}}) {
    auto r = KLTReadEntity::findOrInsertByUserId(std::string(kUser), std::string(clazz));
    r->updateSync([&, count = n] { r->setUnread_message_count(count); });
  }
  // Before any class list has arrived every row of the user counts.
  widget.applicationWillResignActive(app);
  EXPECT_EQ(app.iconBadgeNumber(), 12);

  // A teacher class and a parent class count; a class the user has left does not.
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", {{{"oid", "c1"}}}}});
  container->get<KLTClass>()->refreshParentClasses(
      Json{{"students", {{{"oid", "s1"}, {"clazzs", {{{"oid", "c2"}}}}}}}});
  widget.applicationWillResignActive(app);
  // Now 3 for c1 plus 4 for c2; the 5 of "left" drops out because neither class list contains it.
  // Both lists are needed, since c1 comes from the teacher's and c2 from a student's.
  EXPECT_EQ(app.iconBadgeNumber(), 7);
  EXPECT_EQ(device::PushClient::shared().badge(), 7);
}

TEST_F(AppWidgetTest, MessagesLeftUnsentAreFailedAtLaunch) {
  signIn(75);
  auto queued = KLTMessage::sendMessage(std::nullopt, std::string("a"), std::nullopt, 0, std::string("c1"));
  auto sending = KLTMessage::sendMessage(std::nullopt, std::string("b"), std::nullopt, 0, std::string("c1"));
  // Gives launch a message in state 0 beside one left exactly as sendMessage made it; both must
  // end in state 2.
  sending->updateSync([&] { sending->setState(0); });
  auto sent = KLTMessage::receiveMessage(Json{{"oid", "m1"}, {"clazz_id", "c1"}});
  AppConfigWidget widget;
  EXPECT_TRUE(widget.applicationDidFinishLaunchingWithOptions(device::Application::shared(), Json::object()));
  // Runs whatever the launch callback queued, so that the states read next are final.
  dispatch::drain();
  EXPECT_EQ(queued->state(), 2);
  EXPECT_EQ(sending->state(), 2);
  // The received message is the counter-check: it stays in state 1, so launch does not fail the
  // user's messages wholesale.
  EXPECT_EQ(sent->state(), 1);
}

}  // namespace appwidgetstest
