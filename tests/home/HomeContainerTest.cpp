// The home container: the role home follows the stored role (a new one at every switch, the replaced one let go),
// the notice list is refreshed whenever a role home shows its list or welcome page, sign-out takes the stack to its
// root at once, the back swipe is refused on the root, a failed list's retry takes taps under the notice list, and the
// load-time dot of the other role's unread messages.
#include "tests/home/HomeFixture.h"

#include "msgservice/KLTMessageManager.h"
#include "platform/views/NavigationController.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "store/KLTSystemNoticeEntity.h"

namespace hometest {
namespace homecontainertest {

class HomeContainerTest : public HomeTest {
 protected:
  // Which role home the content shows: "teacher", "parent" or "none".
  std::string shownHome() const {
    auto c = content();
    auto root = c->view();
    auto in = [&](const std::shared_ptr<views::View>& v) { return v && v->superview() == root; };
    const bool teacher = c->teacherViewModel() &&
                         (in(c->teacherViewModel()->listView()) || in(c->teacherViewModel()->emptyView()));
    const bool parent = c->parentViewModel() &&
                        (in(c->parentViewModel()->listView()) || in(c->parentViewModel()->emptyView()));
    if (teacher && parent) return "both";
    return teacher ? "teacher" : parent ? "parent" : "none";
  }
};

TEST_F(HomeContainerTest, TheRoleHomeFollowsTheStoredRoleWithANewHomeAtEverySwitch) {
  answerChildren(Json::array({child("s1", "小明", Json::array({clazz("c2", "二班")}))}));
  signInTeacher(Json::array({clazz("c1", "一班")}));
  EXPECT_EQ(shownHome(), "teacher");
  EXPECT_TRUE(showsText("一班"));
  std::vector<std::weak_ptr<KLTViewModel>> replaced;  // held weakly: a replaced home is let go

  struct Case {
    std::optional<std::int64_t> role;  // nothing: the role becomes null
    const char* shown;
    bool newTeacher, newParent;
  };
  const Case cases[] = {
      {25, "parent", false, true},   {75, "teacher", true, false}, {std::nullopt, "teacher", false, false},
      {0, "none", false, false},     {30, "none", false, false},   {25, "parent", false, true},
      {25, "parent", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role ? std::to_string(*c.role) : "null");
    auto teacherBefore = content()->teacherViewModel();
    auto parentBefore = content()->parentViewModel();
    setStoredRole(c.role);
    settleRequests();
    EXPECT_EQ(shownHome(), c.shown);
    EXPECT_EQ(content()->teacherViewModel() != teacherBefore, c.newTeacher);
    EXPECT_EQ(content()->parentViewModel() != parentBefore, c.newParent);
    if (c.newTeacher) replaced.push_back(teacherBefore);
    if (c.newParent && parentBefore) replaced.push_back(parentBefore);
  }
  // Every replaced home is gone, and with it the container's watch of its list.
  EXPECT_EQ(replaced.size(), 3u);
  for (const auto& home : replaced) EXPECT_TRUE(home.expired());
}

TEST_F(HomeContainerTest, EveryListOrWelcomePageRefreshesTheNoticeList) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  const auto afterSignIn = content()->noticeRefreshes();
  EXPECT_GE(afterSignIn, 1u);
  // The notice list lies above the class list.
  auto notices = content()->noticeViewModel()->view();
  ASSERT_TRUE(notices);
  EXPECT_EQ(content()->view()->subviews().back(), notices);
  // An empty reply brings the welcome page; each showing is announced.
  answerClasses(Json::array());
  foundation::NotificationCenter::defaultCenter().post(KLTReloadClassesNotification);
  settleRequests();
  EXPECT_EQ(content()->noticeRefreshes(), afterSignIn + 1);
  EXPECT_EQ(content()->view()->subviews().back(), notices);
  content()->teacherViewModel()->showListOrEmpty();
  EXPECT_EQ(content()->noticeRefreshes(), afterSignIn + 2);
}

TEST_F(HomeContainerTest, AStoredJoinRequestShowsAboveTheClassList) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  KLTSystemNoticeEntity::receiveSystemNotice(
      Json{{"oid", "n1"}, {"n_type", 2010}, {"n_text", "李建军申请让孩子李欣怡加入一班"}, {"n_utype", 75}, {"is_deal", 0},
           {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a1"}}}, {"created_at", 1}},
      std::string("u1"), KLTUserTypeTeacher);
  content()->teacherViewModel()->showListOrEmpty();
  settleRequests();
  EXPECT_TRUE(showsText("李建军申请让孩子李欣怡加入一班"));
  EXPECT_TRUE(showsText("同意"));
  const auto panel = content()->noticeViewModel()->view();
  EXPECT_GT(panel->frame().height(), 100);
}

// A failed first class list under join requests, which take every touch of the home: its retry still takes taps, with
// one request or with more than the screen holds, and once the list shows the requests are over it again and answer.
TEST_F(HomeContainerTest, TheRetryOfAFailedListTakesTapsUnderAnyNumberOfJoinRequests) {
  server.route("*", pathOf("acceptOrRefuseJoinClass", "KLTClassService"),
               fixture::Reply::minimalFor("acceptOrRefuseJoinClass"));
  for (const int requests : {1, 6}) {
    SCOPED_TRACE(requests);
    if (me->sessionId()) {
      me->logout();
      driver->advance(1);
    }
    for (int i = 0; i < requests; ++i) {
      const std::string n = std::to_string(requests) + "-" + std::to_string(i);
      KLTSystemNoticeEntity::receiveSystemNotice(
          Json{{"oid", "n" + n}, {"n_type", 2010}, {"n_text", "李建军申请让孩子李欣怡加入一班" + n}, {"n_utype", 75},
               {"is_deal", 0}, {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a" + n}}}, {"created_at", 1 + i}},
          std::string("u1"), KLTUserTypeTeacher);
    }
    answerClasses(Json::array(), 601);
    signIn("王老师", 75);
    settleRequests();
    driver->advance(3);
    auto list = content()->teacherViewModel()->listView();
    ASSERT_TRUE(list && list->showsFailed());
    const auto buttons = driver->findAll<KLTLoadFailedView>();
    ASSERT_EQ(buttons.size(), 1u);
    const auto before = classListRequests();
    answerClasses(Json::array({clazz("c1", "一班")}));
    ASSERT_TRUE(driver->tap(buttons.front()->btnRetry));
    settleRequests();
    EXPECT_EQ(classListRequests(), before + 1) << "the tap did not reach the retry";
    EXPECT_TRUE(showsText("一班"));
    EXPECT_EQ(content()->view()->subviews().back(), content()->noticeViewModel()->view());
    const auto answered = requestsTo("acceptOrRefuseJoinClass", "KLTClassService");
    ASSERT_TRUE(driver->tapText("同意"));
    settleRequests();
    EXPECT_EQ(requestsTo("acceptOrRefuseJoinClass", "KLTClassService"), answered + 1);
  }
}

TEST_F(HomeContainerTest, AJoinRequestStoredBeforeTheHomeOpensShowsAtOnce) {
  KLTSystemNoticeEntity::receiveSystemNotice(
      Json{{"oid", "n1"}, {"n_type", 2010}, {"n_text", "李建军申请让孩子李欣怡加入一班"}, {"n_utype", 75}, {"is_deal", 0},
           {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a1"}}}, {"created_at", 1}},
      std::string("u1"), KLTUserTypeTeacher);
  signInTeacher(Json::array({clazz("c1", "一班")}));
  EXPECT_TRUE(showsText("李建军申请让孩子李欣怡加入一班"));
}

TEST_F(HomeContainerTest, SignOutTakesTheStackToItsRootAtOnce) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  push(std::make_shared<KLTBaseViewController>());
  push(std::make_shared<KLTBaseViewController>());
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  foundation::NotificationCenter::defaultCenter().post(KLTShowLoginNotification);
  // No animation: the stack is at its root before any time passes.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), mainController());
}

TEST_F(HomeContainerTest, TheBackSwipeIsRefusedOnTheRootAndWorksOnPushedScreens) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  auto recognizer = nav->interactivePopGestureRecognizer();
  EXPECT_EQ(recognizer->delegate(), content());
  EXPECT_FALSE(content()->gestureRecognizerShouldBegin(*recognizer));
  auto pushed = std::make_shared<KLTBaseViewController>();
  pushed->setUseLeftItem(KPLeftItemPop);
  push(pushed);
  EXPECT_EQ(recognizer->delegate(), pushed);
  driver->swipeBack();
  driver->advance(1);
  EXPECT_EQ(nav->topViewController(), mainController());
  // Back on the root, the home refuses the gesture again.
  EXPECT_EQ(recognizer->delegate(), content());
}

TEST_F(HomeContainerTest, TheLoadTimeDotShowsTheOtherRolesUnreadMessagesOnce) {
  struct Case {
    std::int64_t unread;
    bool dotBefore;
    std::size_t dots;
    bool made;
  };
  const Case cases[] = {{0, false, 0, false}, {1, false, 1, true}, {5, false, 1, true}, {3, true, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unread);
    messages->setOther_unread_message_count(c.unread);
    auto home = views::Storyboard::named("Home").instantiate<views::NavigationController>("KLTHomeNavController");
    auto bar = std::static_pointer_cast<views::View>(home->navigationBar().shared_from_this());
    if (c.dotBefore) {
      auto earlier = std::make_shared<views::View>(views::Rect{0, 0, 4, 4});
      earlier->setTag(KLTMainController::kBadgeTag);
      bar->addSubview(earlier);
    }
    window->setRootViewController(std::make_shared<KPSideViewController>(home));
    driver->advance(1);
    auto main = std::dynamic_pointer_cast<KLTMainController>(home->viewControllers().front());
    ASSERT_TRUE(main && main->isViewLoaded());
    // The side bar's own dot (in its left item) has the same tag: only the bar's own views count here.
    std::vector<std::shared_ptr<views::View>> dots;
    for (const auto& sub : bar->subviews())
      if (sub->tag() == KLTMainController::kBadgeTag) dots.push_back(sub);
    EXPECT_EQ(dots.size(), c.dots);
    EXPECT_EQ(main->badgeView() != nullptr, c.made);
    EXPECT_EQ(main->unreadCount(), c.unread);
    if (c.made) {
      const auto f = main->badgeView()->frame();
      EXPECT_EQ(f.size.width, 8);
      EXPECT_EQ(f.size.height, 8);
      EXPECT_DOUBLE_EQ(f.origin.x + 4, 18);  // (20 + 16) / 2 on a 2× screen
      EXPECT_DOUBLE_EQ(f.origin.y + 4, 16);
    }
  }
  messages->setOther_unread_message_count(0);
}

}  // namespace homecontainertest
}  // namespace hometest
