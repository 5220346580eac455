// Activities (the fetch at every role change, the count, the latest role's reply, the page with the session and
// the empty page, the card's size), the class alert manager's guard of the class message screen, and the older
// personal panel.
#include <cmath>

#include "home/KLTAcitivityController.h"
#include "home/KLTActivityManager.h"
#include "tests/home/HomeFixture.h"

#include "frame/AppData.h"
#include "classes/KLTAlertManager.h"
#include "home/KLTMainLeftController.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTSystemNotice.h"
#include "timeline/KLTMessageController.h"
#include "ui/KLTWhiteAlert.h"

namespace hometest {
namespace activitiesandalerttest {

class ActivitiesTest : public HomeTest {
 protected:
  std::shared_ptr<KLTActivityManager> activities() const { return container->get<KLTActivityManager>(); }
  static Json list(std::size_t n, const std::string& url = "http://127.0.0.1:1/a") {
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i) out.push_back(activity(url));
    return out;
  }
  std::shared_ptr<KLTAcitivityController> openActivities() {
    sideBar()->showAction(std::string("activity"));
    driver->advance(1);
    return topAs<KLTAcitivityController>();
  }
};

TEST_F(ActivitiesTest, EachRoleChangeAsksWithItsRoleAndCountsTheEntries) {
  answerActivities(Json{{"activities", list(3)}});
  signInTeacher(Json::array());
  EXPECT_EQ(lastRequestTo("get_activities", "KLTActivityService")->queryItem("user_type"), "75");
  EXPECT_EQ(activities()->unread_activity_count(), 3);
  // A failure keeps the list and the count.
  answerActivities(Json::object(), 601);
  answerChildren(Json::array());
  setStoredRole(25);
  settleRequests();
  EXPECT_EQ(lastRequestTo("get_activities", "KLTActivityService")->queryItem("user_type"), "25");
  EXPECT_EQ(activities()->unread_activity_count(), 3);
  EXPECT_EQ(activities()->activities().size(), 3u);
  // A list of another type is a failure too: it changes nothing.
  server.route("*", pathOf("get_activities", "KLTActivityService"),
               fixture::Reply::json(Json{{"activities", "none"}}).breaksContract());
  setStoredRole(75);
  settleRequests();
  EXPECT_EQ(activities()->unread_activity_count(), 3);
  EXPECT_EQ(activities()->activities().size(), 3u);
  EXPECT_TRUE(activities()->lastFailure());
  // A reply without the list says there is none: no list, and the count 0.
  std::vector<std::int64_t> counts;
  auto watch = activities()->didChangeUnreadActivityCount().subscribe([&](std::int64_t n) { counts.push_back(n); });
  answerActivities(Json::object());
  setStoredRole(25);
  settleRequests();
  EXPECT_EQ(activities()->unread_activity_count(), 0);
  EXPECT_TRUE(activities()->activities().is_null());
  EXPECT_FALSE(activities()->lastFailure());
  EXPECT_EQ(counts, std::vector<std::int64_t>{0});
  watch.dispose();
}

TEST_F(ActivitiesTest, AnOlderRolesLateReplyIsDropped) {
  answerActivities(Json{{"activities", list(1)}});
  signInTeacher(Json::array());
  auto held = fixture::Reply::json(Json{{"activities", list(5)}});
  held.hold = true;
  server.route("*", pathOf("get_activities", "KLTActivityService"), held);
  answerChildren(Json::array());
  setStoredRole(25);  // asks; the reply is held
  ASSERT_TRUE(waitUntil([&] { return requestsTo("get_activities", "KLTActivityService") == 2; }));
  answerActivities(Json{{"activities", list(2)}});
  setStoredRole(75);  // asks again; answered at once
  ASSERT_TRUE(waitUntil([&] { return activities()->unread_activity_count() == 2; }));
  EXPECT_EQ(server.releaseHeld(), 1u);
  settleRequests();
  EXPECT_EQ(activities()->unread_activity_count(), 2);
}

TEST_F(ActivitiesTest, ThePageAddressCarriesTheEncodedSession) {
  struct Case {
    const char* url;
    std::optional<std::string> session;
    const char* address;
  };
  const Case cases[] = {{"http://h/a", "S1", "http://h/a?sessionId=S1"},
                        {"http://h/a?x=1", "S1", "http://h/a?x=1&sessionId=S1"},
                        {"http://h/a", "a b/+&=", "http://h/a?sessionId=a%20b%2F%2B%26%3D"},
                        {"http://h/a", std::nullopt, "http://h/a?sessionId="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(KLTActivityViewModel::pageAddress(c.url, c.session), c.address);
  }
}

TEST_F(ActivitiesTest, TheScreenLoadsTheFirstActivitysPageAndStopsTheIndicator) {
  server.route("GET", "/act", fixture::Reply::text("<html><body><p>春季运动会</p></body></html>", 200,
                                                    "text/html; charset=utf-8"));
  answerActivities(Json{{"activities", Json::array({activity(server.url("/act?from=app")),
                                                     activity("http://127.0.0.1:1/second")})}});
  signInTeacher(Json::array());
  auto screen = openActivities();
  ASSERT_TRUE(screen);
  auto web = screen->activityViewModel()->webView();
  EXPECT_EQ(web->url(), server.url("/act?from=app") + "&sessionId=S1");
  EXPECT_TRUE(waitUntil([&] { return !screen->activityViewModel()->indicator()->isAnimating(); }));
  shot("home-activities-page");
  nav->popToRootViewController(false);
  driver->advance(1);
  // A page that fails also stops the indicator.
  answerActivities(Json{{"activities", list(1)}});
  setStoredRole(75);
  settleRequests();
  screen = openActivities();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(waitUntil([&] { return !screen->activityViewModel()->indicator()->isAnimating(); }));
  EXPECT_FALSE(showsText("暂时没有活动"));
}

TEST_F(ActivitiesTest, OnlyTheSchoolsOwnServersGetTheSession) {
  struct Case {
    const char* name;
    std::string url;
    std::string loaded;
  };
  const Case cases[] = {
      {"the school's server", server.url("/act"), server.url("/act") + "?sessionId=S1"},
      {"another port", "http://127.0.0.1:1/act", "http://127.0.0.1:1/act"},
      {"another host", "http://127.0.0.2:1/act?from=app", "http://127.0.0.2:1/act?from=app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerActivities(Json{{"activities", Json::array({activity(c.url)})}});
    signInTeacher(Json::array());
    auto screen = openActivities();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->activityViewModel()->webView()->url(), c.loaded);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(ActivitiesTest, WithoutAnActivityOrItsAddressTheEmptyPageShows) {
  // The last leaves the server's shape: an activity without its address.
  const fixture::Reply replies[] = {
      fixture::Reply::json(Json::object()), fixture::Reply::json(Json{{"activities", Json::array()}}),
      fixture::Reply::json(Json{{"activities", Json::array({activity("")})}}),
      fixture::Reply::json(Json{{"activities", Json::array({Json{{"title", "无地址"}}})}}).breaksContract()};
  answerClasses(Json::array());
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.body);
    server.route("*", pathOf("get_activities", "KLTActivityService"), reply);
    signIn("王老师", 75);
    settleRequests();
    auto screen = openActivities();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(showsText("暂时没有活动"));
    EXPECT_EQ(screen->activityViewModel()->webView()->url(), "");
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// A fetch that fails (an error, or a reply without the list) is told on the page with its reason, not as "no
// activity"; the page's button fetches again and shows the page the answer names.
TEST_F(ActivitiesTest, AFailedFetchShowsTheFailedPageAndItsButtonFetchesAgain) {
  struct Case {
    const char* name;
    fixture::Reply reply;
    const char* reason;
  };
  const Case cases[] = {
      {"server error", fixture::Reply::json(Json{{"error", ""}}, 601), "服务器出错了，请稍后再试"},
      {"html", fixture::Reply::text("<html>502</html>", 200, "text/html").breaksContract(),
       "服务器返回的数据有误，请稍后再试"},
      {"list of another type", fixture::Reply::json(Json{{"activities", Json::array({"a"})}}).breaksContract(),
       "服务器返回的数据有误，请稍后再试"}};
  answerClasses(Json::array());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No activity is held from the case before: a failure over a held list would show the list.
    answerActivities(Json::object());
    activities()->reload();
    settleRequests();
    server.route("*", pathOf("get_activities", "KLTActivityService"), c.reply);
    signIn("王老师", 75);
    settleRequests();
    auto screen = openActivities();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->activityViewModel()->showsFailed());
    auto failed = screen->activityViewModel()->failedView();
    EXPECT_TRUE(showsText("加载失败"));
    EXPECT_TRUE(showsText(c.reason));
    EXPECT_FALSE(showsText("暂时没有活动"));

    answerActivities(Json{{"activities", list(1)}});
    ASSERT_TRUE(driver->tap(failed->btnRetry));
    settleRequests();
    EXPECT_FALSE(screen->activityViewModel()->showsFailed());
    EXPECT_EQ(screen->activityViewModel()->webView()->url(), "http://127.0.0.1:1/a");
    EXPECT_EQ(activities()->unread_activity_count(), 1);
    EXPECT_FALSE(activities()->lastFailure());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

// A fetch that fails after one brought activities keeps them: the page shows the held first activity, not the
// failed state over it.
TEST_F(ActivitiesTest, AHeldListShowsAfterALaterFetchFailed) {
  answerClasses(Json::array());
  answerActivities(Json{{"activities", list(1)}});
  signIn("王老师", 75);
  settleRequests();
  answerActivities(Json{{"error", ""}}, 601);
  activities()->reload();
  settleRequests();
  ASSERT_TRUE(activities()->lastFailure());
  auto screen = openActivities();
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->activityViewModel()->showsFailed());
  EXPECT_FALSE(showsText("加载失败"));
  EXPECT_EQ(screen->activityViewModel()->webView()->url(), "http://127.0.0.1:1/a");
}

TEST_F(ActivitiesTest, TheCardSizesItselfToItsTexts) {
  KLTActivityView card;
  card.setFrame({14, 14, 347.2, 100});
  card.setActivityData(Json{{"title", "春游"}, {"content", "周五"}, {"img", ""}});
  const double total = card.layoutTitleHeight + 204 + 14 + card.layoutContentHeight + 24 + 44;
  EXPECT_GE(card.layoutTitleHeight, 16);
  EXPECT_GE(card.layoutContentHeight, 13);
  EXPECT_EQ(card.layoutWidth, 375 - 28);
  EXPECT_EQ(card.layoutHeight, total - 44);
  EXPECT_EQ(card.frame(), (views::Rect{14, 14, 348, total}));
  // A long text: as high as the screen less 28.
  card.setActivityData(Json{{"title", "春游"}, {"content", std::string(3000, 'x')}});
  EXPECT_EQ(card.frame().size.height, 667 - 28);
  Json seen;
  card.onJoinClickHandler = [&](const Json& a) { seen = a; };
  card.onJoinClick();
  EXPECT_EQ(seen.value("title", ""), "春游");
}

TEST_F(ActivitiesTest, TheCardDecodesItsPictureAtTheSizeOfItsBox) {
  const auto photo = views::Image::solid(views::Color::rgb(200, 120, 60), {2000, 1500}).jpegData(0.8);
  server.route("GET", "/activity.jpg", fixture::Reply::text(std::string(photo.begin(), photo.end()), 200, "image/jpeg"));
  KLTActivityView card;
  card.setFrame({14, 14, 347, 100});
  card.setActivityData(Json{{"title", "春游"}, {"content", "周五"}, {"img", server.url("/activity.jpg")}});
  ASSERT_TRUE(waitUntil([&] { return bool(card.ivActivity->image()); }));
  // The box is the card's width less its margins by 204 points; the picture covers it, no larger.
  const double scale = views::Screen::main().scale();
  EXPECT_EQ(card.ivActivity->image().pixelWidth(), int(std::ceil((375 - 56) * scale)));
  EXPECT_GE(card.ivActivity->image().pixelHeight(), int(std::ceil(204 * scale)));
  EXPECT_LT(card.ivActivity->image().pixelHeight(), 1500);
}

// ---- the class alert manager

class ClassAlertTest : public HomeTest {
 protected:
  std::shared_ptr<KLTAlertManager> guard() const { return container->get<KLTAlertManager>(); }
  KLTSystemNoticeEntityPtr notice(std::int64_t type, const Json& clazzId, const std::string& text) {
    auto n = KLTSystemNoticeEntity::findOrInsertByUserId(std::string("u1"), "n" + std::to_string(++made_));
    n->updateSync([&] {
      n->setValuesForKeysWithDictionary(Json{{"n_type", type}, {"n_text", text}, {"n_data", Json{{"clazz_id", clazzId}}}});
    });
    return n;
  }
  void announce(const std::vector<KLTSystemNoticeEntityPtr>& notices, std::int64_t role) {
    container->get<KLTSystemNotice>()->handleSystemNotices(notices, static_cast<KLTUserType>(role));
    driver->advance(0.5);
  }
  std::string dialogText() const {
    for (const auto& alert : driver->findAll<KLTWhiteAlert>()) return alert->content();
    return "";
  }
  std::vector<std::string> teacherClassIds() const {
    std::vector<std::string> ids;
    if (auto list = container->get<KLTClass>()->teacherClasses())
      for (const auto& c : *list) ids.push_back(c->oid().value_or(""));
    return ids;
  }
  int made_ = 0;
};

TEST_F(ClassAlertTest, AGuardedTeachersClassThatGoesSendsTheUserHome) {
  signInTeacher(Json::array({clazz("cA", "一班"), clazz("cB", "二班")}));
  ASSERT_TRUE(driver->tapText("一班"));
  driver->advance(1);
  ASSERT_TRUE(topAs<KLTMessageController>());
  ASSERT_TRUE(guard()->isObserving());
  // Another class, another type: nothing.
  announce({notice(2001, "cB", "你已被移出二班"), notice(3001, "cA", "其他")}, 75);
  EXPECT_EQ(dialogText(), "");
  // A batch whose second notice matches shows that one's text.
  announce({notice(2001, "cB", "你已被移出二班"), notice(2002, "cA", "一班已解散")}, 75);
  EXPECT_EQ(dialogText(), "一班已解散");
  EXPECT_EQ(teacherClassIds(), std::vector<std::string>{"cB"});
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  EXPECT_EQ(top(), mainController());
  EXPECT_EQ(dialogText(), "");
  // The screen is gone: a matching notice shows nothing.
  EXPECT_FALSE(guard()->messageController());
  announce({notice(2002, "cB", "二班已解散")}, 75);
  EXPECT_EQ(dialogText(), "");
}

TEST_F(ClassAlertTest, ANoticeNamingItsClassByANumberIsNoClasssNotice) {
  signInTeacher(Json::array({clazz("7", "一班")}));
  ASSERT_TRUE(driver->tapText("一班"));
  driver->advance(1);
  ASSERT_TRUE(topAs<KLTMessageController>());
  // A class id is a text: the number 7 names no class, not the class "7".
  announce({notice(2002, 7, "一班已解散")}, 75);
  EXPECT_EQ(dialogText(), "");
  EXPECT_EQ(teacherClassIds(), std::vector<std::string>{"7"});
  announce({notice(2002, "7", "一班已解散")}, 75);
  EXPECT_EQ(dialogText(), "一班已解散");
}

TEST_F(ClassAlertTest, AfterDestoryObserverAMatchingNoticeShowsNothingWhileTheScreenIsStillSet) {
  signInTeacher(Json::array({clazz("cA", "一班")}));
  ASSERT_TRUE(driver->tapText("一班"));
  driver->advance(1);
  auto screen = topAs<KLTMessageController>();
  ASSERT_TRUE(screen);
  // The watch ends; the guarded class and screen stay set.
  guard()->destoryObserver();
  EXPECT_FALSE(guard()->isObserving());
  ASSERT_EQ(guard()->messageController(), screen);
  ASSERT_TRUE(guard()->currentClass());
  announce({notice(2002, "cA", "一班已解散")}, 75);
  EXPECT_EQ(dialogText(), "");
  EXPECT_EQ(teacherClassIds(), std::vector<std::string>{"cA"});
  EXPECT_EQ(top(), screen);
  // A new watch over the same guard acts on the same notice.
  guard()->addObserver();
  announce({notice(2002, "cA", "一班已解散")}, 75);
  EXPECT_EQ(dialogText(), "一班已解散");
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  EXPECT_EQ(top(), mainController());
}

TEST_F(ClassAlertTest, NoRoleOrAChildOnlyScreenMatchesNoNotice) {
  signInParent(Json::array({child("s1", "小明", Json::array({clazz("cA", "一班")}))}));
  // The child's screen over all its classes has no class to compare with.
  ASSERT_TRUE(driver->tapText("小明的班级"));
  driver->advance(1);
  ASSERT_TRUE(topAs<KLTMessageController>());
  ASSERT_TRUE(guard()->isObserving());
  announce({notice(2002, "cA", "一班已解散"), notice(2001, "cZ", "你已被移出")}, 25);
  EXPECT_EQ(dialogText(), "");
  EXPECT_TRUE(topAs<KLTMessageController>());
  // Without a role (25 or 75) nothing is examined, even for the guarded class.
  guard()->setCurrentClass(container->get<KLTClass>()->parentClasses()->front()->clazzs().front());
  setStoredRole(0);
  guard()->checkSelfClassExit({notice(2002, "cA", "一班已解散")});
  driver->advance(0.5);
  EXPECT_EQ(dialogText(), "");
}

TEST_F(ClassAlertTest, ARefusedMessageShowsTheAlertWhichOnlyClosesWhenNothingIsGuarded) {
  signInTeacher(Json::array({clazz("cA", "一班")}));
  push(std::make_shared<KLTBaseViewController>());
  guard()->showClassDenyAlert("操作未被允许，请确认班级信息后再试");
  driver->advance(0.5);
  EXPECT_EQ(dialogText(), "操作未被允许，请确认班级信息后再试");
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  EXPECT_EQ(dialogText(), "");
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// ---- the older personal panel

TEST_F(HomeTest, TheOlderPanelsGroupsExpandAndCollapseAndItsLeavesDoNothing) {
  for (const std::int64_t role : {75, 25}) {
    SCOPED_TRACE(role);
    answerClasses(Json::array());
    answerChildren(Json::array());
    signIn("王芳", role);
    settleRequests();
    auto panel = std::make_shared<KLTMainLeftController>();
    push(panel);
    const std::size_t top = role == 25 ? 5 : 4;
    ASSERT_EQ(panel->datasources.size(), top);
    const auto rowsBefore = panel->datasources;
    const std::size_t settings = role == 25 ? 1 : 0;
    panel->didSelectRow(*panel->table, views::IndexPath{0, static_cast<std::int64_t>(settings)});
    EXPECT_EQ(panel->datasources.size(), top + 3);
    EXPECT_EQ(panel->datasources[settings + 3]->data.value("key", ""), "logout");
    // A leaf ("退出") changes nothing.
    panel->didSelectRow(*panel->table, views::IndexPath{0, static_cast<std::int64_t>(settings + 3)});
    EXPECT_EQ(panel->datasources.size(), top + 3);
    EXPECT_TRUE(me->sessionId());
    panel->didSelectRow(*panel->table, views::IndexPath{0, static_cast<std::int64_t>(settings)});
    EXPECT_EQ(panel->datasources, rowsBefore);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(HomeTest, TheOlderPanelsAboutRowCarriesTheDotOfAnIgnoredNewerVersion) {
  answerClasses(Json::array());
  signIn("王芳", 75);
  settleRequests();
  auto panel = std::make_shared<KLTMainLeftController>();
  push(panel);
  // A teacher's rows: settings, activities, about (2), feedback; expanded, about's sub-rows follow it.
  auto dotAt = [&](std::int64_t row) {
    driver->settle();
    auto cell = std::dynamic_pointer_cast<KLTMineCell>(panel->table->cellForRow(views::IndexPath{0, row}));
    if (!cell) ADD_FAILURE() << "no cell at row " << row;
    return cell && !cell->vBadge->isHidden();
  };
  struct Case {
    const char* ignored;  // the running version is the bundle's 1.0.0
    bool dot;
  };
  const Case cases[] = {{"1.0.1", true}, {"1.0.10", true}, {"2.0", true}, {"1.0.0", false},
                        {"1.0", false},  {"0.10.0", false}, {"", false}};
  // The settings outlive the test: the ignored version is cleared however the test ends.
  struct Cleared {
    ~Cleared() { KLTAppData::appData().setIgnoreNoticeVersion(std::nullopt); }
  } cleared;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignored);
    KLTAppData::appData().setIgnoreNoticeVersion(std::string(c.ignored));
    panel->resetData();
    panel->resetUI();
    ASSERT_EQ(panel->datasources[2]->data.value("text", ""), "关于");
    EXPECT_EQ(dotAt(2), c.dot);
    EXPECT_FALSE(dotAt(3));  // feedback: nothing unread
    // Expanded, the group hands its dot to "产品介绍"; "使用帮助" never has one.
    panel->didSelectRow(*panel->table, views::IndexPath{0, 2});
    ASSERT_EQ(panel->datasources[3]->data.value("text", ""), "产品介绍");
    EXPECT_FALSE(dotAt(2));
    EXPECT_EQ(dotAt(3), c.dot);
    EXPECT_FALSE(dotAt(4));
    // Collapsed again, the dot is back on the group.
    panel->didSelectRow(*panel->table, views::IndexPath{0, 2});
    EXPECT_EQ(dotAt(2), c.dot);
  }
}

}  // namespace activitiesandalerttest
}  // namespace hometest
