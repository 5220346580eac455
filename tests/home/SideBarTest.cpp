// The side bar and its menu: the left item, the dot of the three counts (each may change alone), opening the menu,
// the screens of the menu's action names and of the numbered actions, the sign-out confirmation; the menu's
// header, rows by role and children, row dots, separator rows and the published action names.
#include "home/KLTAcitivityController.h"
#include "home/KLTActivityManager.h"
#include "tests/home/HomeFixture.h"

#include "account/KLTFeedbackController.h"
#include "account/KLTFeedbackManager.h"
#include "account/KLTRoleSelectController.h"
#include "platform/views/NavigationController.h"

namespace hometest {
namespace sidebartest {

class SideBarTest : public HomeTest {
 protected:
  std::shared_ptr<KPBadgeView> sideDot() const {
    return std::dynamic_pointer_cast<KPBadgeView>(sideBar()->toolView()->viewWithTag(KLTHomeSideViewModel::kBadgeTag));
  }
  std::size_t sideDots() const {
    std::size_t n = 0;
    for (const auto& v : sideBar()->toolView()->subviews()) n += v->tag() == KLTHomeSideViewModel::kBadgeTag;
    return n;
  }
  void openMenu() {
    ASSERT_TRUE(driver->tap(sideBar()->toolView()->subviews().front()));
    driver->advance(1);
    ASSERT_TRUE(side->isOpen());
  }
  std::string topClass() const { return top()->className(); }
  // The menu's row titles as shown, top to bottom ("-" for a separator).
  std::vector<std::string> menuRows() const {
    std::vector<std::string> out;
    for (const auto& item : menu()->leftViewModel()->tableManager()->sections().front()->items())
      out.push_back(std::dynamic_pointer_cast<KLTMainLeftSpItem>(item) ? "-" : KLTHome::rowKey(item->datasource().jsonOrNull()));
    return out;
  }
};

TEST_F(SideBarTest, TheLeftItemCarriesTheMenuButtonAndTheAppsName) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  auto tool = sideBar()->toolView();
  EXPECT_EQ(tool->frame().size, (views::Size{375 - 80, 44}));
  ASSERT_EQ(tool->subviews().size(), 2u);
  EXPECT_EQ(tool->subviews()[0]->frame(), (views::Rect{0, 0, 60, 44}));
  auto title = std::dynamic_pointer_cast<views::Label>(tool->subviews()[1]);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->frame(), (views::Rect{68, 0, 295 - 68, 44}));
  EXPECT_EQ(title->text(), "Kolumta 班级");
}

TEST_F(SideBarTest, TheDotFollowsEachCountAloneAndFadesAtZero) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  auto feedback = container->get<KLTFeedbackManager>();
  ASSERT_FALSE(sideDot());
  // Only the other role's messages change (the other two never send): the dot shows.
  messages->setOther_unread_message_count(1);
  driver->advance(0.1);
  ASSERT_TRUE(sideDot());
  const auto f = sideDot()->frame();
  EXPECT_EQ(f.size.width, 8);
  EXPECT_EQ(f.origin.x + 4, 16);
  EXPECT_EQ(f.origin.y + 4, 14);
  feedback->setUnread_feedback_count(3);
  messages->setOther_unread_message_count(2);
  driver->advance(0.1);
  EXPECT_EQ(sideDots(), 1u);
  messages->setOther_unread_message_count(0);
  feedback->setUnread_feedback_count(0);
  driver->advance(0.1);
  EXPECT_FALSE(sideDot());
  driver->advance(0.5);
  EXPECT_EQ(sideBar()->toolView()->subviews().size(), 2u);  // faded out and removed
  // The activities alone: a role change's reply with two activities.
  answerActivities(Json{{"activities", Json::array({activity("http://a"), activity("http://b")})}});
  setStoredRole(75);
  settleRequests();
  EXPECT_EQ(container->get<KLTActivityManager>()->unread_activity_count(), 2);
  EXPECT_TRUE(sideDot());
  EXPECT_EQ(sideDots(), 1u);
}

TEST_F(SideBarTest, OpeningTheMenuResetsItsActionTypeAndClosesTheDropDown) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  mainController()->toolViewModel()->operateTool();
  driver->advance(0.5);
  menu()->actionType = 7;
  openMenu();
  EXPECT_EQ(menu()->actionType, 0u);
  EXPECT_FALSE(dropDown()->isShow());
  EXPECT_EQ(side->sideViewController(), menu());
  shot("home-side-menu-open");
  // A tap on the uncovered home screen closes it.
  driver->tap(views::Point{350, 400});
  driver->advance(1);
  EXPECT_FALSE(side->isOpen());
}

TEST_F(SideBarTest, ActionNamesCloseTheMenuAndOpenTheirScreensUnanimated) {
  signInParent(Json::array({child("s1", "小明", Json::array({clazz("c1", "一班")}))}));
  struct Case {
    std::optional<std::string> action;
    const char* pushed;  // nullptr: nothing pushed
  };
  const Case cases[] = {{"activity", "KLTAcitivityController"}, {"review", "KLTReviewNoteListController"},
                        {"advice", "KLTFeedbackController"},    {"setting", "KLTSettingController"},
                        {"", nullptr},                          {std::nullopt, nullptr},
                        {"unknown", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.value_or("null"));
    device::Analytics::shared().reset();
    openMenu();
    menu()->setAction(c.action);
    // Pushed without animation: on top at once.
    if (c.pushed) {
      EXPECT_EQ(topClass(), c.pushed);
      EXPECT_EQ(nav->viewControllers().size(), 2u);
    } else {
      EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
    driver->advance(1);
    EXPECT_FALSE(side->isOpen());
    if (c.action == std::optional<std::string>("review")) {
      EXPECT_EQ(events(), std::vector<std::string>{"childs'review"});
    }
    if (c.action == std::optional<std::string>("advice")) {
      EXPECT_EQ(std::dynamic_pointer_cast<KLTFeedbackController>(top())->from, 20);
    }
    // The opened screen's first load ends (its progress indicator with it) before the home takes touches again.
    ASSERT_TRUE(waitUntil([] { return net::requestsInFlight() == 0 && !KPPromptUtil::prompt()->progress(); }));
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  // A screen opened from the menu goes back to the home as any pushed screen does.
  openMenu();
  ASSERT_TRUE(driver->tapText("设置"));
  driver->advance(1);
  ASSERT_EQ(topClass(), "KLTSettingController");
  EXPECT_FALSE(side->centerViewController()->view()->viewWithTag(KPSideViewController::kCoverTag));
  // Nothing of the closed menu is left over the home: a tap reaches the back item.
  driver->tap(views::Point{20, 42});
  driver->advance(1);
  EXPECT_EQ(top(), mainController());
  // The same name twice opens its screen twice.
  menu()->setAction(std::string("setting"));
  menu()->setAction(std::string("setting"));
  driver->advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(SideBarTest, TheRoleSwitchIsPresentedOverTheSideContainer) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    openMenu();
    if (way == 0) {
      ASSERT_TRUE(driver->tap(menu()->leftViewModel()->vHeader()->btnChange));
    }
    else sideBar()->showController(1);
    driver->advance(1);
    auto role = std::dynamic_pointer_cast<KLTRoleSelectController>(side->presentedViewController());
    ASSERT_TRUE(role);
    EXPECT_EQ(role->userType, 75);
    EXPECT_TRUE(side->definesPresentationContext());
    EXPECT_EQ(role->modalPresentationStyle(), views::ModalPresentationStyle::OverCurrentContext);
    EXPECT_EQ(role->modalTransitionStyle(), views::ModalTransitionStyle::CrossDissolve);
    EXPECT_EQ(role->view()->backgroundColor().alpha(), 0.4);
    EXPECT_FALSE(side->isOpen());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    side->dismissViewController(false);
    driver->advance(1);
  }
}

TEST_F(SideBarTest, NumberedActionsOpenTheirScreensAndEightConfirmsTheSignOut) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  struct Case {
    std::int64_t number;
    const char* pushed;
  };
  const Case cases[] = {{2, "KLTMineChildController"},    {4, "KLTAccountEditController"},
                        {5, "KLTNoticeSettingController"}, {7, "KLTAppAboutController"},
                        {9, "KLTFeedbackController"},      {10, "KLTAcitivityController"},
                        {11, "KLTAppHelperController"},    {3, nullptr},
                        {12, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    openMenu();
    sideBar()->showController(c.number);
    driver->advance(1);
    EXPECT_FALSE(side->isOpen());
    EXPECT_EQ(nav->viewControllers().size(), c.pushed ? 2u : 1u);
    if (c.pushed) {
      EXPECT_EQ(topClass(), c.pushed);
    }
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  sideBar()->showController(8);
  driver->advance(1);
  EXPECT_TRUE(showsText("退出登录"));
  EXPECT_TRUE(showsText("确定退出账号13800000000吗？"));
  ASSERT_TRUE(driver->tapText("取消"));
  driver->advance(1);
  EXPECT_TRUE(me->sessionId());
  sideBar()->showController(8);
  driver->advance(1);
  ASSERT_TRUE(driver->tapText("确定"));
  driver->advance(1);
  EXPECT_FALSE(me->sessionId());
  EXPECT_FALSE(showsText("退出登录"));
}

TEST_F(SideBarTest, TheMenuHeaderShowsWhoIsSignedInAndTheOtherRolesDot) {
  signInTeacher(Json::array({clazz("c1", "一班")}), "");
  openMenu();
  auto header = menu()->leftViewModel()->vHeader();
  EXPECT_EQ(header->labName->text(), "13800000000");
  EXPECT_EQ(header->labRole->text(), "当前身份：老师");
  EXPECT_TRUE(header->vBadgeOther->isHidden());
  // While open, the header follows the count and the name.
  messages->setOther_unread_message_count(1);
  driver->advance(0.1);
  EXPECT_FALSE(header->vBadgeOther->isHidden());
  messages->setOther_unread_message_count(0);
  setStoredName("王老师");
  EXPECT_TRUE(header->vBadgeOther->isHidden());
  EXPECT_EQ(header->labName->text(), "王老师");
  for (const auto& role : {0, 25, 30}) {
    SCOPED_TRACE(role);
    setStoredRole(role);
    EXPECT_EQ(header->labRole->text(), "当前身份：家长");
  }
}

TEST_F(SideBarTest, MenuRowsFollowTheRoleAndChildrenAndCarryTheirDots) {
  answerClasses(Json::array());
  answerChildren(Json::array());
  struct Case {
    std::int64_t role;
    Json children;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {75, Json::array(), {"activity", "advice", "setting"}},
      {25, Json::array(), {"activity", "advice", "setting"}},
      {25, Json::array({child("s1", "小明", Json::array())}), {"activity", "review", "-", "advice", "setting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows.size());
    signIn("王芳", c.role);
    settleRequests();
    container->get<KLTClass>()->refreshParentClasses(Json{{"students", c.children}});
    openMenu();
    EXPECT_EQ(menuRows(), c.rows);
    side->popViewController(false);
    driver->advance(1);
  }
  // Separator rows are 31 high; the feedback and activity rows carry dots while something waits there.
  auto sp = onScreen<KLTMainLeftSp>();
  openMenu();
  sp = onScreen<KLTMainLeftSp>();
  ASSERT_EQ(sp.size(), 1u);
  EXPECT_EQ(sp[0]->frame().size.height, 31);
  auto dotOf = [&](const std::string& title) {
    for (const auto& cell : onScreen<KLTMainLeftCell>())
      if (cell->labTitle->text() == title) return !cell->vBadge->isHidden();
    ADD_FAILURE() << title;
    return false;
  };
  EXPECT_FALSE(dotOf("反馈与建议"));
  EXPECT_FALSE(dotOf("设置"));
  side->popViewController(false);
  driver->advance(1);
  container->get<KLTFeedbackManager>()->setUnread_feedback_count(2);
  openMenu();
  EXPECT_TRUE(dotOf("反馈与建议"));
  EXPECT_FALSE(dotOf("活动"));
  EXPECT_FALSE(dotOf("设置"));
  container->get<KLTFeedbackManager>()->setUnread_feedback_count(0);
  side->popViewController(false);
  driver->advance(1);
  // A role change brings one activity: the activity row has its dot at the next opening, the others none.
  answerActivities(Json{{"activities", Json::array({activity("http://127.0.0.1:1/a", "春游")})}});
  setStoredRole(75);
  settleRequests();
  ASSERT_EQ(container->get<KLTActivityManager>()->unread_activity_count(), 1);
  openMenu();
  EXPECT_TRUE(dotOf("活动"));
  EXPECT_FALSE(dotOf("反馈与建议"));
  EXPECT_FALSE(dotOf("设置"));
}

TEST_F(SideBarTest, EveryTapPublishesItsRowsName) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  std::vector<std::optional<std::string>> published;
  auto watch = menu()->actionChanges().subscribe([&](const std::optional<std::string>& a) { published.push_back(a); });
  for (int i = 0; i < 2; ++i) {
    openMenu();
    ASSERT_TRUE(driver->tapText("设置"));
    driver->advance(1);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"setting", "setting"}));
  watch.dispose();
}

}  // namespace sidebartest
}  // namespace hometest
