// The class message screen: its mode by what it was opened with and the role, the view models of each mode, the
// layout numbers, the back titles, the parent's class index and the handlers between the models.
#include <gtest/gtest.h>

#include "cards/KLTTeacherMsgTool.h"
#include "classes/KLTAlertManager.h"
#include "classes/KLTClassInfoController.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "composer/KLTSenderPanelViewModel.h"
#include "composer/KLTSenderToolViewModel.h"
#include "frame/AppData.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "status/KLTLatestCommentViewModel.h"
#include "status/KLTClassCommentController.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTSystemNotice.h"
#include "store/KLTSystemNoticeEntity.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTFilterView.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageHelperViewModel.h"
#include "timeline/KLTMessageViewModel.h"
#include "timeline/KLTNavigationViewModel.h"
#include "timeline/KLTParentMsgToolViewModel.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPGestureView.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPPromptUtil.h"

namespace messagescreentest {

using cardstest::kHour;
using cardstest::kNow;
using cardstest::kParent;
using cardstest::kTeacher;
using foundation::Json;

// Fixture for the class message screen. Two classes and a child belonging to both stand in as the
// inputs; a test signs in first, then open() builds the controller from its storyboard scene,
// hands it the inputs and pushes it on a fresh navigation stack over home. Tests then read the
// controller's view models or drive taps, moving time on with screen->advance(). The fixture holds
// strong references to controller and navigation, so a test that opens a second screen or needs
// the first one freed has to empty the stack and reset controller itself.
class MessageScreenTest : public cardstest::CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    // The name is 15 characters long on purpose: it is over the limit for a back title, while the
    // name of c2, at 4, is well under it.
    clazz = KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年二班实验班的一个很长的名字"}, {"clazz_number", 80123},
             {"clazz_user_count", 2}});
    other = KLTClassEntity::entityWithDictionary(Json{{"oid", "c2"}, {"clazz_name", "四年一班"}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    // The order matters: class indexes and the choice dialog follow it, so clazz is index 0 and
    // other is index 1.
    child->setClazzs({clazz, other});
  }
  void TearDown() override {
    // The null check covers tests that never call open(), such as the one that only instantiates
    // scenes. The stack is emptied and time advanced before the references go, so that the screen
    // leaves while the base fixture is still set up; CardsTest::TearDown comes last for the same
    // reason.
    if (navigation) navigation->setViewControllers({}, false);
    screen->advance(0.5);
    navigation.reset();
    controller.reset();
    CardsTest::TearDown();
  }
  // Pushes a new message screen set up by the inputs callback. Sign in before calling, since the
  // role helps decide which view models are made. In the callbacks the tests pass, the parameter
  // is called screen and hides the fixture member of that name, so advance() and driver are out of
  // reach inside them.
  void open(const std::function<void(KLTMessageController&)>& inputs) {
    controller = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    // A fatal assertion in a helper leaves only the helper, not the test that called it; the test
    // would carry on with a null controller unless it checks for failure.
    ASSERT_TRUE(controller);
    // The inputs go in before the push, because the screen picks its mode from what it holds when
    // it is brought up.
    inputs(*controller);
    navigation = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(navigation);
    screen->advance(0.3);
    navigation->pushViewController(controller, false);
    screen->advance(0.5);
  }
  views::Rect frameOf(const std::shared_ptr<views::View>& v) const { return v->frame(); }
  // A parent's screen on all of the child's classes, its class info button tapped: the class choice is up.
  void openParentClassChoice() {
    // Only the child is set, with no class, which is what puts the screen on all classes and makes
    // the info button ask which one is meant.
    signIn(kParent);
    open([&](KLTMessageController& screen) { screen.setStudentEntity(child); });
    auto info = controller->navigationViewModel->buttonView()->viewWithTag(KLTNavigationViewModel::kClassInfoTag);
    ASSERT_TRUE(screen->driver->tap(info));
    screen->advance(0.5);
  }

  KLTClassEntityPtr clazz, other;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTMessageController> controller;
  std::shared_ptr<views::NavigationController> navigation;
};

// Runs one screen per row and checks how many view models it made and whether the class guard was
// armed. The two are separate: a class opened under role 10 arms the guard yet gets no view
// models, while a single message gets two and leaves the guard alone.
TEST_F(MessageScreenTest, ModesByInputsAndRole) {
  struct Case {
    const char* name;
    std::int64_t role;
    bool message, withClass, withChild;
    std::size_t models;
    // Whether KLTAlertManager is expected to be observing; it follows withClass in each row.
    bool guarded;
  };
  const std::vector<Case> cases = {
      {"single message", kTeacher, true, false, false, 2, false},
      {"teacher class", kTeacher, false, true, false, 7, true},
      {"parent class", kParent, false, true, true, 5, true},
      {"class, other role", 10, false, true, false, 0, true},
      {"nothing", kTeacher, false, false, false, 0, false},
  };
  auto guard = container->get<KLTAlertManager>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    // The guard is taken once from the container and outlives each screen, so it is cleared before
    // the row. Otherwise a row expecting no guard could see the one armed by the row before.
    guard->destoryObserver();
    auto message = storeMessage({{"oid", "m1"}});
    open([&](KLTMessageController& screen) {
      if (c.message) screen.setMessageEntity(message);
      if (c.withClass) screen.setClassEntity(clazz);
      if (c.withChild) screen.setStudentEntity(child);
    });
    // The manager has to exist even in the rows that expect zero models; only its count differs.
    ASSERT_TRUE(controller->viewModelManager());
    EXPECT_EQ(controller->viewModelManager()->count(), c.models);
    EXPECT_EQ(guard->isObserving(), c.guarded);
    // The cast gives both arms of the conditional one type, a base controller pointer, with null
    // expected when no class was given.
    EXPECT_EQ(guard->messageController(), c.guarded ? std::static_pointer_cast<views::ViewController>(controller)
                                                    : nullptr);
    if (c.guarded) {
      EXPECT_EQ(guard->currentClass(), clazz);
    }
    if (c.message) {
      // No tool bar above the single message: the list starts at the top.
      ASSERT_TRUE(controller->messageViewModel);
      EXPECT_EQ(frameOf(controller->messageViewModel->view()).y(), 0);
      EXPECT_FALSE(controller->teacherToolViewModel || controller->parentToolViewModel);
      EXPECT_FALSE(controller->senderPanelViewModel);
    }
    // Takes the screen off the stack and drops the fixture's reference before the next row opens
    // its own.
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    controller.reset();
    guard->destoryObserver();
  }
}

// Asks the storyboard for each scene through the common base type and compares the class name of
// the result, so a scene name tied to the wrong controller class fails here and not only when a
// button opens it.
TEST_F(MessageScreenTest, ClassInfoScenesAreMadeByName) {
  for (const char* scene : {"KLTMessageController", "KLTClassInfoController", "KLTClassCommentController"}) {
    SCOPED_TRACE(scene);
    auto made = views::Storyboard::named("ClassInfo").instantiate<KLTBaseViewController>(scene);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), scene);
  }
}

// Fixes the layout numbers of the teacher's screen. The tool bar is 59 high but the list begins at
// 56, so the bar overlaps the list by 3 points. The list reaches down to the input bar, which
// rests at the root's height and is therefore out of view. The round write button keeps 14 points
// from the right and bottom edges.
TEST_F(MessageScreenTest, TeacherLayoutAndBackTitle) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  const auto tool = frameOf(controller->teacherToolViewModel->view());
  const auto table = frameOf(controller->messageViewModel->view());
  const auto bar = frameOf(controller->senderToolViewModel->view());
  const auto button = frameOf(controller->senderPanelViewModel->view());
  const auto root = controller->view()->bounds();
  EXPECT_EQ(tool.y(), 0);
  EXPECT_EQ(tool.height(), 59);
  EXPECT_EQ(table.y(), 56);
  EXPECT_EQ(bar.y(), root.height());  // resting below the screen's edge
  EXPECT_EQ(bar.height(), 48);
  EXPECT_EQ(table.maxY(), bar.y());
  EXPECT_EQ(button.width(), 44);
  EXPECT_EQ(button.maxX(), root.width() - 14);
  EXPECT_EQ(button.maxY(), root.height() - 14);
  // The latest-comment view is the list's footer, so it scrolls with the cards and takes no space
  // of its own in the layout.
  EXPECT_EQ(controller->messageViewModel->table()->tableFooterView(), controller->lastestViewModel->view());
  EXPECT_EQ(controller->backTitle(), "三年二班实验班的一个很长…");  // shortened past 12 characters
  // A drag toward older messages slides the tool bar up until only its lowest 3 points show.
  controller->teacherToolViewModel->showTeacherMsgTool();
  screen->advance(0.5);
  // Minus 56 with a height of 59 leaves 3 points in view, and the list moves up to 0 to take the
  // space. Note the direction: showTeacherMsgTool is the call that slides the bar away.
  EXPECT_EQ(frameOf(controller->teacherToolViewModel->view()).y(), -56);
  EXPECT_EQ(frameOf(controller->messageViewModel->view()).y(), 0);
}

// The navigation bar is shared by the whole stack, so what this screen changes on it would stay
// for the others. The test looks at the bar with the screen on top and again after the pop.
TEST_F(MessageScreenTest, TheBarHasNoShadowLineOnThisScreenOnly) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  auto shadow = navigation->navigationBar().shadowImage();
  // The image must be set but empty. As in UIKit, no image at all would mean the default line, and
  // an empty one means no line.
  ASSERT_TRUE(shadow);
  EXPECT_TRUE(shadow->isNull());
  navigation->popViewController(false);
  screen->advance(0.5);
  shadow = navigation->navigationBar().shadowImage();
  ASSERT_TRUE(shadow);
  EXPECT_FALSE(shadow->isNull());  // the screen beneath sets its own again
}

// The parent's screen turns its class into an index among the child's classes: other is second in
// the list, so 1. Unlike the teacher's, its back title names the child. The tool bar again
// overlaps the list by 3 points, 39 against 36.
TEST_F(MessageScreenTest, ParentIndexLayoutAndClassChoice) {
  signIn(kParent);
  open([&](KLTMessageController& screen) {
    screen.setClassEntity(other);
    screen.setStudentEntity(child);
  });
  EXPECT_EQ(controller->messageViewModel->classIndex(), 1);
  EXPECT_EQ(controller->navigationViewModel->classIndex(), 1);
  EXPECT_EQ(controller->backTitle(), "小明的班级");
  EXPECT_EQ(frameOf(controller->parentToolViewModel->view()).height(), 39);
  EXPECT_EQ(frameOf(controller->messageViewModel->view()).y(), 36);
  // The write button and its send-type panel are the teacher's: a parent's screen has neither.
  EXPECT_FALSE(controller->senderPanelViewModel);
  // Choosing all classes in the filter reaches the list, the bar buttons and the footer.
  auto filter = controller->parentToolViewModel->filterView();
  filter->show();
  screen->advance(0.5);
  // Row 0 of the filter is the entry for all classes, which the models express as index -1.
  ASSERT_TRUE(screen->driver->tap(filter->table()->cellForRow({0, 0})));
  screen->advance(0.5);
  EXPECT_EQ(controller->messageViewModel->classIndex(), -1);
  EXPECT_EQ(controller->navigationViewModel->classIndex(), -1);
  EXPECT_EQ(controller->lastestViewModel->classIndex(), -1);
}

// Class c9 is not in the child's list of c1 and c2, so the lookup finds no index and the screen
// falls back to -1, the value for all classes, instead of failing or picking the first.
TEST_F(MessageScreenTest, ParentWithAClassNotAmongTheChildsSeesAllClasses) {
  signIn(kParent);
  auto stranger = KLTClassEntity::entityWithDictionary(Json{{"oid", "c9"}});
  open([&](KLTMessageController& screen) {
    screen.setClassEntity(stranger);
    screen.setStudentEntity(child);
  });
  EXPECT_EQ(controller->messageViewModel->classIndex(), -1);
}

TEST_F(MessageScreenTest, CommentTapOpensTheInputBarAndAPushClosesIt) {
  signIn(kTeacher);
  auto message = storeMessage({{"oid", "m1"}});
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  auto& list = *controller->messageViewModel;
  // Calls the list's handler directly, as a tap on a card's comment button would, to test the link
  // between list and input bar without laying out a card. With no comment to answer, the
  // placeholder carries no name.
  list.onCommentClickHandler(views::DataRecord(message));
  EXPECT_EQ(controller->senderToolViewModel->mode(), KLTSenderToolViewModel::Mode::Comment);
  EXPECT_EQ(controller->senderToolViewModel->textView()->placeholder(), "回复:");
  // Announces that the list is about to push another screen. The input bar has to leave comment
  // mode then, or it would still be aimed at the message on return.
  list.onPushControllerHandler();
  EXPECT_EQ(controller->senderToolViewModel->mode(), KLTSenderToolViewModel::Mode::Note);
}


// Covers two things: the button view is made once, and the items are put on the navigation item
// each time the screen appears, not just the first time.
TEST_F(MessageScreenTest, BarButtonsAreBuiltOnceAndSetAtEachAppearance) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  const auto& items = controller->navigationItem().rightBarButtonItems();
  ASSERT_EQ(items.size(), 2u);
  // The first item is a spacer of negative width that draws the buttons closer to the edge; the
  // buttons themselves are the custom view of the second.
  EXPECT_EQ(items[0]->width(), -16);
  auto buttons = controller->navigationViewModel->buttonView();
  EXPECT_EQ(items[1]->customView(), buttons);
  EXPECT_EQ(buttons->frame().width(), 96);
  // Clears the items by hand so that only the next appearance can bring them back. A push and a
  // pop make the screen appear again, and the same button view must then be in use.
  controller->navigationItem().setRightBarButtonItems({});
  navigation->pushViewController(std::make_shared<KLTBaseViewController>(), false);
  screen->advance(0.5);
  navigation->popViewController(false);
  screen->advance(0.5);
  ASSERT_EQ(controller->navigationItem().rightBarButtonItems().size(), 2u);
  EXPECT_EQ(controller->navigationViewModel->buttonView(), buttons);
}

// A teacher on one class goes straight to the class info, with no dialog in between. The student
// stays empty, which sets this apart from the parent's case. The event list is compared whole, so
// a second record of the tap would fail too.
TEST_F(MessageScreenTest, ClassInfoFollowsTheRole) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  auto info = controller->navigationViewModel->buttonView()->viewWithTag(KLTNavigationViewModel::kClassInfoTag);
  ASSERT_TRUE(screen->driver->tap(info));
  screen->advance(1);
  auto shown = std::dynamic_pointer_cast<KLTClassInfoController>(navigation->topViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->classEntity, clazz);
  EXPECT_FALSE(shown->studentEntity);
  EXPECT_EQ(events(), std::vector<std::string>{"Mcenter-classdetail"});
}

TEST_F(MessageScreenTest, AParentOnAllClassesPicksTheClassFirst) {
  // The wrapper is needed because the assertions inside the helper end only the helper; this stops
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(openParentClassChoice());
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"三年二班实验班的一个很长的名字", "四年一班"}));
  // Button 1 is the second title, so other must be the class shown, together with the child the
  // screen was opened for.
  ASSERT_TRUE(screen->driver->tap(shownAlert()->buttons()[1]));
  screen->advance(1);
  auto shown = std::dynamic_pointer_cast<KLTClassInfoController>(navigation->topViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->classEntity, other);
  EXPECT_EQ(shown->studentEntity, child);
}

// The dialog can outlive the screen that raised it, so its button handler must not keep the screen
// or its navigation model alive, nor use them once they are gone. The test frees both and then
// taps a class.
TEST_F(MessageScreenTest, AClassPickedAfterTheScreenHasGoneOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(openParentClassChoice());
  // A local reference, taken while the dialog is up, so its buttons can be reached after the
  // controller has been released.
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  // The class choice stays on the window while the screen beneath is taken away and freed.
  std::weak_ptr<KLTMessageController> gone = controller;
  std::weak_ptr<KLTNavigationViewModel> model = controller->navigationViewModel;
  navigation->setViewControllers({home}, false);
  screen->advance(0.5);
  controller.reset();
  // Proves the setup before the tap: if the dialog held either object strongly, it would still
  // exist here and the tap would not test the freed case.
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(model.expired());
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[1]));
  screen->advance(1);
  EXPECT_EQ(navigation->topViewController(), home);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// The screen is opened on c1 only, yet the comment screen gets the ids of both the child's
// classes, joined by a comma. The class the parent came from does not narrow the history.
TEST_F(MessageScreenTest, CommentsCoverEveryClassOfTheChildInHistoryMode) {
  signIn(kParent);
  open([&](KLTMessageController& screen) {
    screen.setClassEntity(clazz);
    screen.setStudentEntity(child);
  });
  int pushes = 0;
  // Replaces the model's handler with a counter, to show it is called exactly once for the push.
  controller->navigationViewModel->onPushControllerHandler = [&] { ++pushes; };
  auto comments = controller->navigationViewModel->buttonView()->viewWithTag(KLTNavigationViewModel::kClassCommentTag);
  ASSERT_TRUE(screen->driver->tap(comments));
  screen->advance(1);
  auto shown = std::dynamic_pointer_cast<KLTClassCommentController>(navigation->topViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->classIds, "c1,c2");
  EXPECT_EQ(shown->userType, kParent);
  EXPECT_TRUE(shown->historyMode);
  // The comment screen refers to the student weakly, so the pointer has to be locked before it can
  // be compared; the fixture's child keeps the object alive.
  EXPECT_EQ(shown->studentEntity.lock(), child);
  EXPECT_EQ(shown->backTitle(), "小明的班级");
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(events(), std::vector<std::string>{"Mcenter-passcomments"});
}

// The comment screen opened from a class screen shows that class's name beside its back arrow, not "返回".
TEST_F(MessageScreenTest, CommentsFromTheClassScreenCarryTheClassNameBack) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  auto comments = controller->navigationViewModel->buttonView()->viewWithTag(KLTNavigationViewModel::kClassCommentTag);
  ASSERT_TRUE(screen->driver->tap(comments));
  screen->advance(1);
  auto shown = std::dynamic_pointer_cast<KLTClassCommentController>(navigation->topViewController());
  ASSERT_TRUE(shown);
  // Compared with the class screen's own title first, then with the literal text, so both the
  // hand-over and the shortening are checked.
  EXPECT_EQ(shown->backTitle(), controller->backTitle());
  ASSERT_TRUE(shown->titleLabel());
  EXPECT_EQ(shown->titleLabel()->text(), "三年二班实验班的一个很长…");
  EXPECT_TRUE(screen->driver->isVisible(*shown->titleLabel()));
  EXPECT_FALSE(screen->driver->viewWithText("返回", true));
  screen->screenshot("timeline-comments-back-title");
  // The arrow leads back to the class screen, once the history's progress indicator (up until the server's reply
  // comes, which takes real time) no longer takes the touches.
  settle();
  screen->driver->swipeBack();
  screen->advance(1);
  EXPECT_EQ(navigation->topViewController(), controller);
}

// Pictures of the screens at 375 × 667: the teacher's (tool bar, welcome, two days of cards), the parent's with the
// filter open, a revoked card's tip row and the single-message screen.
TEST_F(MessageScreenTest, Screenshots) {
  // Fixes the zone and the current time so that the dates on the cards, and with them the
  // pictures, come out the same on any machine and day. Both are process-wide and are put back at
  // the end of the test.
  foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
  foundation::Clock::setFixedNow(kNow);
  signIn(kTeacher);
  // The cards lie 26, 25, 2 and 1 hours before the fixed time, which spreads them over two days.
  // They are stored before the screen opens, so its first load finds them.
  storeMessage({{"oid", "m1"}, {"created_at", kNow - 26 * kHour}, {"content", "#春游通知#周五春游，请家长准备午餐和水。"}});
  storeMessage({{"oid", "m2"}, {"created_at", kNow - 25 * kHour}, {"send_user_id", "u1"},
                {"content", "今天的数学作业是练习册第12页。"}});
  storeMessage({{"oid", "m3"}, {"created_at", kNow - 2 * kHour}, {"message_show_type", 20},
                {"content", "王芳撤回了一条消息"}});
  auto last = storeMessage({{"oid", "m4"}, {"created_at", kNow - kHour}, {"content", "明天带水彩笔。"}});
  clazz->setValueForKey("clazz_user_count", Json(1));  // the contact hint shows
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  // Scrolls to the oldest cards for the first picture; the later call to scrollToBootom brings the
  // newest ones into view.
  controller->messageViewModel->table()->setContentOffset({0, 0});
  screen->advance(1.5);
  ASSERT_TRUE(controller->helpViewModel->hasToolHelp());
  screen->screenshot("timeline-teacher");
  controller->messageViewModel->scrollToBootom();
  screen->advance(0.5);
  screen->screenshot("timeline-revoked-tip");
  navigation->setViewControllers({home}, false);
  screen->advance(0.5);
  controller.reset();
  open([&](KLTMessageController& screen) { screen.setMessageEntity(last); });
  screen->screenshot("timeline-single-message");
  navigation->setViewControllers({home}, false);
  screen->advance(0.5);
  controller.reset();
  signIn(kParent);
  open([&](KLTMessageController& screen) { screen.setStudentEntity(child); });
  controller->parentToolViewModel->filterView()->show();
  screen->advance(0.5);
  screen->screenshot("timeline-parent-filter");
  // Gives back the real clock and the default zone, or tests run later in the same process would
  // still see the fixed ones.
  foundation::Clock::setNowSource({});
  foundation::Clock::setTimeZone(std::nullopt);
}

// Follows the guard through a visit: armed on opening, silent for a notice about another class,
// reacting to one about its own, and disarmed once the back item takes the user home.
TEST_F(MessageScreenTest, TheClassGuardIsArmedInClassModeAndDisarmedByTheBackItem) {
  signIn(kTeacher);
  auto guard = container->get<KLTAlertManager>();
  auto keeper = container->get<KLTSystemNotice>();
  // Stores a notice for user u1 and hands it to the notice keeper. The id joins type and class,
  // for example n2002c2 and n2002c1, so the two calls make two records; with a shared id the
  // second would find and overwrite the first.
  auto announce = [&](std::int64_t type, const std::string& clazzId) {
    auto notice = KLTSystemNoticeEntity::findOrInsertByUserId(std::string("u1"), "n" + std::to_string(type) + clazzId);
    // The record's values are set inside its synchronous update, so they are in place before the
    // keeper is given the notice.
    notice->updateSync([&] {
      notice->setValuesForKeysWithDictionary(
          Json{{"n_type", type}, {"n_text", "班级已解散"}, {"n_data", Json{{"clazz_id", clazzId}}}});
    });
    keeper->handleSystemNotices({notice}, KLTUserTypeTeacher);
    screen->advance(0.1);
  };
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  EXPECT_TRUE(guard->isObserving());
  announce(2002, "c2");  // another class
  EXPECT_EQ(guard->lastClassDenyText(), "");
  announce(2002, "c1");
  EXPECT_EQ(guard->lastClassDenyText(), "班级已解散");
  // The class-denied dialog's button closes it (this stack has no home container to return to).
  ASSERT_TRUE(screen->driver->tapText("确定"));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->pressBack());
  screen->advance(1);
  EXPECT_FALSE(guard->isObserving());
  EXPECT_EQ(navigation->topViewController(), home);
}

TEST_F(MessageScreenTest, TeacherToolBarCountsMembersAndRecordsItsButtonsAfterClosingTheInputBar) {
  signIn(kTeacher);
  open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
  auto tool = controller->teacherToolViewModel->tool();
  EXPECT_EQ(tool->memberCount(), 2);
  // The bar must follow the entity while the screen is open: the count goes from 2 to 5 without
  // reopening, after a short advance for the change to arrive.
  clazz->setValueForKey("clazz_user_count", Json(5));
  screen->advance(0.1);
  EXPECT_EQ(tool->memberCount(), 5);
  auto& input = *controller->senderToolViewModel;
  // Opens the input bar in comment mode first, so that the return to Note below can only come from
  // the tap on the member button.
  input.showCommentAtMessage(views::DataRecord(storeMessage({{"oid", "m1"}})));
  ASSERT_TRUE(screen->driver->tap(tool->btnMember()));
  EXPECT_EQ(input.mode(), KLTSenderToolViewModel::Mode::Note);
  // The member button opened the member list; back on the class screen the invite button shows its panel. The list's
  // load is answered first: its indicator would otherwise lie over the class screen until then.
  screen->advance(1);
  settle();
  navigation->popViewController(false);
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(tool->btnInvite()));
  EXPECT_EQ(events(), (std::vector<std::string>{"Mcenter-contacts", "Mcenter-invite"}));
  // Closes the invite panel before the slide checks, so it is not left over the screen.
  KPPromptUtil::prompt()->hidePopView();
  screen->advance(1);
  // The slides are announced: NO when the bar leaves, YES when it is back.
  std::vector<bool> shown;
  // The calls read the opposite way to their effect: showTeacherMsgTool moves the bar out and
  // sends false, hideTeacherMsgTool brings it back and sends true.
  auto sub = controller->teacherToolViewModel->teacherMsgToolSignal().subscribe([&](bool v) { shown.push_back(v); });
  controller->teacherToolViewModel->showTeacherMsgTool();
  controller->teacherToolViewModel->hideTeacherMsgTool();
  screen->advance(0.5);
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(tool->frame().y(), 0);
  // The subscriber writes to a local vector by reference, so it has to be released before the
  // vector goes; a signal sent during teardown would otherwise write to a dead object.
  sub.dispose();
}

// Walks the input bar from Note to Reply and back on the single-message screen. The mode sets the
// length limit, 200 for Note and 70 for Reply, and passing a comment in addition to the message is
// what selects Reply and puts its author's name in the placeholder.
TEST_F(MessageScreenTest, InputBarModesAndThePanelCloseNotice) {
  signIn(kTeacher);
  auto message = storeMessage({{"oid", "m1"}});
  open([&](KLTMessageController& screen) { screen.setMessageEntity(message); });
  auto& input = *controller->senderToolViewModel;
  EXPECT_EQ(input.view()->frame().y(), controller->view()->bounds().height());
  EXPECT_EQ(input.textView()->maxLength(), 200u);
  auto comment = KLTCommentEntity::insertWithParam(Json{{"oid", "k1"}, {"from_user_name", "李明"}});
  input.showCommentAtMessage(views::DataRecord(message), comment);
  EXPECT_EQ(input.mode(), KLTSenderToolViewModel::Mode::Reply);
  EXPECT_EQ(input.textView()->placeholder(), "回复李明:");
  EXPECT_EQ(input.textView()->maxLength(), 70u);
  // The notice goes through the default center, so any part of the app can close the bar without
  // knowing the screen. Closing also clears the placeholder, so no name is left from the last
  // reply.
  foundation::NotificationCenter::defaultCenter().post(KLTRequireMessagePanelCloseNotification, std::any(true));
  EXPECT_EQ(input.mode(), KLTSenderToolViewModel::Mode::Note);
  EXPECT_FALSE(input.textView()->placeholder());
}

// Adds the first-use hints to the screen fixture. Whether a hint shows depends on the member count
// and on flags in the process-wide settings, so the flags are cleared on both sides of each test,
// in memory and on disk.
class HintsTest : public MessageScreenTest {
 protected:
  void SetUp() override {
    MessageScreenTest::SetUp();
    resetFlags();
  }
  // Before the app's data directory goes: a save after it would make the directory again.
  void TearDown() override {
    resetFlags();
    MessageScreenTest::TearDown();
  }
  // In memory and in the settings file, which outlives the test (the process-wide settings keep one file).
  static void resetFlags() {
    KLTAppData::appData().setIsHideAddContactHelp(false);
    KLTAppData::appData().setIsHideMessageSendHelp(false);
    KLTAppData::appData().saveSetting();
    // The save is queued, so without draining the queue the file could still be written after the
    // helper returns, in the middle of the test or after its end.
    dispatch::drain();
  }
  // Sets the member count before opening, since it decides which hint appears, then allows the
  // hint time to show.
  void openTeacher(std::int64_t members) {
    clazz->setValueForKey("clazz_user_count", Json(members));
    open([&](KLTMessageController& screen) { screen.setClassEntity(clazz); });
    screen->advance(0.5);
  }
  KLTMessageHelperViewModel& help() const { return *controller->helpViewModel; }
  // The settings as the next run reads them: the process-wide settings' defaults file loaded afresh. The saves are
  // queued on the main queue, so it is drained first.
  std::shared_ptr<KLTAppData> reloadedAppData() {
    dispatch::drain();
    reloaded = std::make_unique<foundation::UserDefaults>(KLTAppData::appData().userDefaults().path());
    return KLTAppData::create(*reloaded);
  }
  // Kept as a member so that the defaults stay alive while a test uses the settings built on them;
  // the next call to reloadedAppData replaces them.
  std::unique_ptr<foundation::UserDefaults> reloaded;
};

// Up to one member, the teacher alone at most, the screen hints at adding contacts; from two on it
// hints at sending a message. The rows 0, 1 and 2 sit on either side of that limit, and the two
// hints are never expected together.
TEST_F(HintsTest, TheHintFollowsTheMemberCount) {
  signIn(kTeacher);
  // No local record of the class yet: the send hint's check makes it.
  EXPECT_FALSE(KLTLocalEntity::findByUserId(std::string("u1"), std::string("c1")));
  struct Case {
    std::int64_t members;
    bool contact, send;
  };
  for (const auto& c : {Case{0, true, false}, Case{1, true, false}, Case{2, false, true}}) {
    SCOPED_TRACE(c.members);
    openTeacher(c.members);
    EXPECT_EQ(help().hasToolHelp(), c.contact);
    EXPECT_EQ(help().hasSendHelp(), c.send);
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    controller.reset();
  }
  // Checking the send hint made the class's local record.
  EXPECT_TRUE(waitUntil([] { return KLTLocalEntity::findByUserId(std::string("u1"), std::string("c1")) != nullptr; }));
}

// Separates two ways a hint goes away. Leaving the screen removes the view but writes no flag, so
// it is back after the pop. A tap sets the flag in memory and in the file, and the hint stays away
// for good.
TEST_F(HintsTest, ATapMakesTheContactHintPermanentLeavingDoesNot) {
  signIn(kTeacher);
  openTeacher(1);
  ASSERT_TRUE(help().hasToolHelp());
  // Leaving removes it for now only.
  navigation->pushViewController(std::make_shared<KLTBaseViewController>(), false);
  screen->advance(0.5);
  EXPECT_FALSE(help().hasToolHelp());
  EXPECT_FALSE(KLTAppData::appData().isHideAddContactHelp());
  EXPECT_FALSE(reloadedAppData()->isHideAddContactHelp());
  navigation->popViewController(false);
  screen->advance(0.5);
  ASSERT_TRUE(help().hasToolHelp());
  ASSERT_TRUE(screen->driver->tap(help().vContactBubble()));
  screen->advance(0.5);
  EXPECT_FALSE(help().hasToolHelp());
  EXPECT_TRUE(KLTAppData::appData().isHideAddContactHelp());
  EXPECT_TRUE(reloadedAppData()->isHideAddContactHelp());
  // Another class does not show it either.
  navigation->setViewControllers({home}, false);
  screen->advance(0.5);
  controller.reset();
  // A new class with no members would qualify for the contact hint by its count, so its absence
  // can only come from the flag, which holds for the app and not per class.
  clazz = KLTClassEntity::entityWithDictionary(Json{{"oid", "c3"}, {"clazz_user_count", 0}});
  openTeacher(0);
  EXPECT_FALSE(help().hasToolHelp());
}

// A tap on the send hint is recorded in two places: the app settings, checked in memory and as
// reloaded from the file, and the local record of this user and class.
TEST_F(HintsTest, ATapOnTheSendHintMarksTheClassAndTheDefaults) {
  signIn(kTeacher);
  openTeacher(3);
  ASSERT_TRUE(help().hasSendHelp());
  ASSERT_TRUE(screen->driver->tap(help().vSendBubble()));
  screen->advance(0.5);
  settle();
  EXPECT_FALSE(help().hasSendHelp());
  EXPECT_EQ(KLTAppData::appData().isHideMessageSendHelp(), true);
  EXPECT_EQ(reloadedAppData()->isHideMessageSendHelp(), true);
  // The class record is polled because its write may finish later than the tap, unlike the
  // settings flag, which can be read at once.
  EXPECT_TRUE(waitUntil([] {
    return KLTLocalEntity::findOrInsertByUserId(std::string("u1"), std::string("c1"))->sendHelp();
  }));
}

// The hint points at the tool bar, so it leaves with the bar at once but returns 0.5 s after it.
// The checks fall at 0.3 s, still hidden, and at 0.6 s, shown.
TEST_F(HintsTest, TheContactHintFollowsTheToolBarAndASlideAwayCancelsAPendingReturn) {
  signIn(kTeacher);
  openTeacher(1);
  auto& tool = *controller->teacherToolViewModel;
  tool.showTeacherMsgTool();  // slides away: NO
  screen->advance(0.1);
  EXPECT_FALSE(help().hasToolHelp());
  tool.hideTeacherMsgTool();  // back in view: YES, the hint 0.5 s later
  screen->advance(0.3);
  EXPECT_FALSE(help().hasToolHelp());
  screen->advance(0.3);
  EXPECT_TRUE(help().hasToolHelp());
  // Back in view, then away again within 0.5 s: no hint over the hidden bar.
  tool.showTeacherMsgTool();
  screen->advance(0.5);
  tool.hideTeacherMsgTool();
  screen->advance(0.2);
  // Comes 0.2 s after the bar returned, so the hint is still pending. If the slide did not cancel
  // it, it would appear 0.3 s into the following second, over a bar that is out of view.
  tool.showTeacherMsgTool();
  screen->advance(1);
  EXPECT_FALSE(help().hasToolHelp());
}

}  // namespace messagescreentest
