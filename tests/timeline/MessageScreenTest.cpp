// The class message screen: its mode by what it was opened with and the role, the view models of each mode, the
// layout numbers, the back titles, the parent's class index and the handlers between the models.
#include <gtest/gtest.h>

#include "classes/KLTTeacherMsgToolViewModel.h"
#include "composer/KLTSenderPanelViewModel.h"
#include "composer/KLTSenderToolViewModel.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "status/KLTLatestCommentViewModel.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTFilterView.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageViewModel.h"
#include "timeline/KLTNavigationViewModel.h"
#include "timeline/KLTParentMsgToolViewModel.h"
#include "ui/KPPlaceholderTextView.h"

namespace {

using cardstest::kParent;
using cardstest::kTeacher;
using foundation::Json;

class MessageScreenTest : public cardstest::CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    clazz = KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年二班实验班的一个很长的名字"}, {"clazz_number", 80123},
             {"clazz_user_count", 2}});
    other = KLTClassEntity::entityWithDictionary(Json{{"oid", "c2"}, {"clazz_name", "四年一班"}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs({clazz, other});
  }
  void TearDown() override {
    if (navigation) navigation->setViewControllers({}, false);
    screen->advance(0.5);
    navigation.reset();
    controller.reset();
    CardsTest::TearDown();
  }
  void open(const std::function<void(KLTMessageController&)>& inputs) {
    controller = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    ASSERT_TRUE(controller);
    inputs(*controller);
    navigation = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(navigation);
    screen->advance(0.3);
    navigation->pushViewController(controller, false);
    screen->advance(0.5);
  }
  views::Rect frameOf(const std::shared_ptr<views::View>& v) const { return v->frame(); }

  KLTClassEntityPtr clazz, other;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTMessageController> controller;
  std::shared_ptr<views::NavigationController> navigation;
};

TEST_F(MessageScreenTest, ModesByInputsAndRole) {
  struct Case {
    const char* name;
    std::int64_t role;
    bool message, withClass, withChild;
    std::size_t models;
  };
  const std::vector<Case> cases = {
      {"single message", kTeacher, true, false, false, 2},
      {"teacher class", kTeacher, false, true, false, 6},
      {"parent class", kParent, false, true, true, 6},
      {"nothing", kTeacher, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    auto message = storeMessage({{"oid", "m1"}});
    open([&](KLTMessageController& screen) {
      if (c.message) screen.setMessageEntity(message);
      if (c.withClass) screen.setClassEntity(clazz);
      if (c.withChild) screen.setStudentEntity(child);
    });
    ASSERT_TRUE(controller->viewModelManager());
    EXPECT_EQ(controller->viewModelManager()->count(), c.models);
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    controller.reset();
  }
}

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
  EXPECT_EQ(controller->messageViewModel->table()->tableFooterView(), controller->lastestViewModel->view());
  EXPECT_EQ(controller->backTitle(), "三年二班实验班的一个很长…");  // shortened past 12 characters
  // A drag toward older messages slides the tool bar up until only its lowest 3 points show.
  controller->teacherToolViewModel->showTeacherMsgTool();
  screen->advance(0.5);
  EXPECT_EQ(frameOf(controller->teacherToolViewModel->view()).y(), -56);
  EXPECT_EQ(frameOf(controller->messageViewModel->view()).y(), 0);
}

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
  // Choosing all classes in the filter reaches the list, the bar buttons and the footer.
  auto filter = controller->parentToolViewModel->filterView();
  filter->show();
  screen->advance(0.5);
  ASSERT_TRUE(screen->driver->tap(filter->table()->cellForRow({0, 0})));
  screen->advance(0.5);
  EXPECT_EQ(controller->messageViewModel->classIndex(), -1);
  EXPECT_EQ(controller->navigationViewModel->classIndex(), -1);
  EXPECT_EQ(controller->lastestViewModel->classIndex(), -1);
}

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
  list.onCommentClickHandler(views::DataRecord(message));
  EXPECT_EQ(controller->senderToolViewModel->mode(), KLTSenderToolViewModel::Mode::Comment);
  EXPECT_EQ(controller->senderToolViewModel->textView()->placeholder(), "回复:");
  list.onPushControllerHandler();
  EXPECT_EQ(controller->senderToolViewModel->mode(), KLTSenderToolViewModel::Mode::Note);
}

}  // namespace
