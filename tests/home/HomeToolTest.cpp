// The class tool of the home bar and its drop-down: the join flow's step and the usage event by name and role,
// the icon following the drop-down, the menu closing it, the panel by role, and the row and background taps.
#include "tests/home/HomeFixture.h"

#include "classes/KLTClassCreateControllerV3.h"
#include "classes/KLTClassJoinController.h"
#include "platform/views/NavigationController.h"

namespace hometest {
namespace hometooltest {

// Drives the home bar's class tool by simulated taps, moving time on step by step so that states
// in mid-animation can be checked as well as settled ones. The first tests go through the whole
// home screen: sign in, let the requests settle, open the drop-down, tap a row found by its tag,
// then look at the screen pushed and the events recorded. The last two build a KLTClassToolView
// directly, so its size, rows and handlers are checked apart from the home's own handling of them.
class HomeToolTest : public HomeTest {
 protected:
  std::shared_ptr<views::Button> toolButton() const { return mainController()->toolViewModel()->btnTool(); }
  // A failed ASSERT here leaves only this helper, not the calling test, which then goes on. The
  // half second lets the drop finish before a row is tapped.
  void openDropDown() {
    ASSERT_TRUE(driver->tap(toolButton()));
    driver->advance(0.5);
  }
  // Compares the button's image with the two known ones; the empty result for anything else makes
  // an unexpected icon fail the caller's comparison.
  std::string toolIcon() const {
    const auto image = toolButton()->backgroundImageForState(views::ControlState::Normal);
    for (const char* name : {"common_nav_create", "common_nav_close"})
      if (image.sameAs(views::Image::named(name))) return name;
    return "";
  }
};

TEST_F(HomeToolTest, JoinRowOpensTheStepByNameAndRoleAndRecordsTheRolesEvent) {
  answerClasses(Json::array());
  answerChildren(Json::array());
  struct Case {
    Json name;
    std::int64_t role;
    std::int64_t step;
    std::vector<std::string> events;
  };
  // Only role 75 depends on the name: with an empty or null one the flow starts at step 1,
  // otherwise at step 2. Role 25 gets step 2 even without a name, and role 0 gets step 2 but
  // records no event.
  const Case cases[] = {
      {"王芳", 75, 2, {"T-joinclass"}}, {"", 75, 1, {"T-joinclass"}}, {nullptr, 75, 1, {"T-joinclass"}},
      {"王芳", 25, 2, {"P-joinclass"}}, {"", 25, 2, {"P-joinclass"}}, {nullptr, 0, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.dump() + " " + std::to_string(c.role));
    signIn(c.name, c.role);
    settleRequests();
    ASSERT_EQ(dropDown()->roleType(), c.role);
    device::Analytics::shared().reset();
    openDropDown();
    EXPECT_EQ(dropDown()->toolView()->viewWithTag(KLTClassToolView::kCreateTag) != nullptr, c.role == 75);
    // The row of the panel (the welcome page beneath has a join button of its own).
    ASSERT_TRUE(driver->tap(dropDown()->toolView()->viewWithTag(KLTClassToolView::kJoinTag)));
    driver->advance(1);
    auto join = topAs<KLTClassJoinController>();
    ASSERT_TRUE(join);
    EXPECT_EQ(join->step, c.step);
    std::vector<std::string> recorded;
    // The "start" event is left out, so role 0 must end with an empty list.
    for (const auto& e : events())
      if (e != "start") recorded.push_back(e);
    EXPECT_EQ(recorded, c.events);
    EXPECT_FALSE(dropDown()->isShow());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(HomeToolTest, CreateRowOpensTheStepByNameRecordsItsEventAndCloses) {
  answerClasses(Json::array({clazz("c1", "一班")}));
  struct Case {
    Json name;
    std::uint64_t step;
  };
  for (const auto& c : {Case{"王芳", 2}, Case{"", 1}, Case{nullptr, 1}}) {
    SCOPED_TRACE(c.name.dump());
    signIn(c.name, 75);
    settleRequests();
    device::Analytics::shared().reset();
    openDropDown();
    if (c.step == 2) shot("home-dropdown-open");
    ASSERT_TRUE(driver->tap(dropDown()->toolView()->viewWithTag(KLTClassToolView::kCreateTag)));
    driver->advance(1);
    auto create = topAs<KLTClassCreateControllerV3>();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->step, c.step);
    EXPECT_EQ(events(), std::vector<std::string>{"T-createclass"});
    EXPECT_FALSE(dropDown()->isShow());
    EXPECT_FALSE(dropDown()->superview());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

TEST_F(HomeToolTest, TheIconFollowsTheDropDownAndTheMenuClosesIt) {
  signInTeacher(Json::array({clazz("c1", "一班")}));
  std::vector<bool> shown;
  auto watch = dropDown()->isShowChanges().subscribe([&](bool s) { shown.push_back(s); });
  EXPECT_EQ(toolIcon(), "common_nav_create");
  ASSERT_TRUE(driver->tap(toolButton()));
  // YES from the start of the drop.
  EXPECT_EQ(shown, std::vector<bool>{true});
  // No time has passed since the tap, so the icon must change together with the state and not
  // after the animation.
  EXPECT_EQ(toolIcon(), "common_nav_close");
  driver->advance(0.5);
  ASSERT_TRUE(driver->tap(toolButton()));
  // NO from the start of the rise, while the panel is still on screen.
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  EXPECT_TRUE(dropDown()->superview());
  EXPECT_EQ(toolIcon(), "common_nav_create");
  driver->advance(0.5);
  EXPECT_FALSE(dropDown()->superview());

  // Opening the side menu closes an open drop-down.
  openDropDown();
  ASSERT_TRUE(dropDown()->isShow());
  sideBar()->showLeftBar();
  driver->advance(1);
  EXPECT_FALSE(dropDown()->isShow());
  EXPECT_EQ(toolIcon(), "common_nav_create");
  watch.dispose();
}

TEST_F(HomeToolTest, ThePanelFollowsTheRoleItWasBuiltFor) {
  struct Case {
    std::int64_t role;
    double height;
    bool create;
  };
  // The height does not follow from the create row alone: role 0 is 120 high like role 75 yet has
  // no such row, while role 25 is 76 high.
  for (const auto& c : {Case{25, 76, false}, Case{75, 120, true}, Case{0, 120, false}}) {
    SCOPED_TRACE(c.role);
    auto tool = KLTClassToolView::initWithRoleType(c.role);
    EXPECT_EQ(tool->toolView()->frame().size.height, c.height);
    EXPECT_EQ(tool->toolView()->frame().origin.y, -c.height);  // closed
    EXPECT_TRUE(tool->toolView()->viewWithTag(KLTClassToolView::kJoinTag));
    EXPECT_EQ(tool->toolView()->viewWithTag(KLTClassToolView::kCreateTag) != nullptr, c.create);
    EXPECT_EQ(tool->frame(), views::Screen::main().bounds());
  }
}

TEST_F(HomeToolTest, RowHandlersRunOnceAndDoNotSurviveAHide) {
  auto host = mainController()->view();
  auto tool = KLTClassToolView::initWithRoleType(75);
  int joins = 0, creates = 0, backgrounds = 0;
  // Sets all three handlers anew, after the panel is shown; a later round needs this again because
  // a hide drops them.
  auto arm = [&] {
    tool->onJoinClick = [&](views::Button&) { ++joins; };
    tool->onCreateClick = [&](views::Button&) { ++creates; };
    tool->onBackgroundTouch = [&](views::GestureRecognizer&) { ++backgrounds; };
  };
  tool->showInView(host, true);
  arm();
  driver->advance(0.5);
  EXPECT_EQ(tool->toolView()->frame().origin.y, 0);
  ASSERT_TRUE(driver->tapText("加入班级"));
  driver->advance(0.5);
  EXPECT_EQ(joins, 1);
  EXPECT_FALSE(tool->superview());

  // Shown again without handlers: a row only closes it.
  tool->showInView(host, true);
  driver->advance(0.5);
  // arm() was not called for this round, so a handler kept from the first one would raise creates
  // to 1.
  ASSERT_TRUE(driver->tapText("创建班级"));
  driver->advance(0.5);
  EXPECT_EQ(creates, 0);
  EXPECT_FALSE(tool->superview());

  // A tap outside the panel closes it without a row's handler.
  tool->showInView(host, true);
  arm();
  driver->advance(0.5);
  // Well below the panel, which is 120 high for role 75.
  driver->tap(views::Point{180, 500});
  driver->advance(0.5);
  EXPECT_EQ(backgrounds, 1);
  // The 1 is the join of the first round; the background tap must add nothing.
  EXPECT_EQ(joins + creates, 1);
  EXPECT_FALSE(tool->superview());
  EXPECT_FALSE(tool->isShow());
}

}  // namespace hometooltest
}  // namespace hometest
