// The class edit screen on a 320 × 568 screen: the save button's rule, both checks and their tips, the request and
// the info screen's new name, the read-only school row, the class-name suggestions from the class's school and the
// suggestion table's height rule.
#include <gtest/gtest.h>

#include "classes/KLTClassEditControllerV3.h"
#include "classes/KLTClassInfoController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TipBubble.h"
#include "tests/classes/ClassesFixture.h"
#include "ui/KLTLocationModel.h"

namespace classedittest {

using namespace classestest;

// These tests open the edit screen on a class record, change its fields through the driver as a
// user would, and compare the tips, the requests and the record afterwards. The record stays in a
// member shared with the screen, so a test can see whether a save reached it. Typing a class name
// starts a suggestion search, so tests that type prepare a searchClazzs reply first. The local
// settleRequests moves the clock before waiting; where a short toast matters, the base version is
// called by its qualified name instead.
class ClassEditTest : public ClassesTest {
 protected:
  // A new search starts its load-more, whose block runs after the footer's short animation: time moves on first,
  // then the requests are waited for.
  void settleRequests() {
    driver->advance(0.5);
    ClassesTest::settleRequests();
  }
  // The height limit of 364 expected in the last test belongs to this size; another size needs
  // that number worked out again.
  views::Size screenSize() const override { return {320, 568}; }
  void SetUp() override {
    ClassesTest::SetUp();
    signIn("王芳", 75);
  }
  std::shared_ptr<KLTClassEditControllerV3> open(const Json& clazz) {
    // The same entity goes to the screen and into the member, so a write by the screen shows up in
    // record.
    record = KLTClassEntity::entityWithDictionary(clazz);
    auto screen = std::make_shared<KLTClassEditControllerV3>();
    screen->classObj = record;
    push(screen);
    driver->advance(0.5);
    return screen;
  }
  static Json classJson(const Json& school = "实验小学") {
    return Json{{"oid", "c1"}, {"clazz_name", "三年二班"}, {"school_id", "s1"}, {"school_name", school}};
  }
  std::shared_ptr<views::Button> saveButton() const { return rightButton(); }
  void retype(const std::shared_ptr<KPTextField>& field, const std::string& text) {
    // The field needs the focus first, because driver->type takes no target. Clearing the text
    // makes the result exactly the given string, not the old name with the new one appended.
    field->becomeFirstResponder();
    field->setText("");
    driver->type(text);
    driver->advance(0.1);
  }
  // Whether a view in front of the tip (a later sibling of the tip or of one of its ancestors up to the screen's
  // view) covers part of its bubble.
  static bool covered(const views::TipBubble& tip, const views::View& screenView) {
    // The bubble and the views compared with it are brought into the screen view's coordinates,
    // since they sit at different depths of the tree.
    const auto bubble = tip.convertRect(tip.bubbleRect(), &screenView);
    // Climbs one level per turn. For a tip inside a row, the first turn looks at the views beside
    // the tip and the next at those beside the row, which can also lie over it.
    for (const views::View* v = &tip; v && v != &screenView; v = v->superview().get()) {
      const auto parent = v->superview();
      if (!parent) break;
      // Subviews run from back to front, so siblings met before v lie behind it. The flag flips at
      // v itself, and from there on a sibling can cover the tip.
      bool behind = true;
      for (const auto& sibling : parent->subviews()) {
        if (sibling.get() == v) {
          behind = false;
          continue;
        }
        // Views that draw nothing, hidden or almost fully transparent, cannot cover the bubble.
        if (behind || sibling->isHidden() || sibling->alpha() < 0.01) continue;
        if (sibling->convertRect(sibling->bounds(), &screenView).intersects(bubble)) return true;
      }
    }
    return false;
  }
  KLTClassEntityPtr record;
};

TEST_F(ClassEditTest, SaveFollowsBothNamesAndRunsBothChecks) {
  answerClass("searchClazzs", Json{{"clazzs", Json::array()}});
  // The school name is two spaces: not empty, so it satisfies the save button, yet the check on
  // saving refuses it.
  auto screen = open(classJson("  "));
  // An existing class is edited, not created: the bar says so.
  EXPECT_EQ(screen->backTitle(), "编辑班级");
  EXPECT_TRUE(showsText("编辑班级"));
  EXPECT_FALSE(showsText("创建班级"));
  shot("class-edit-title");
  EXPECT_EQ(saveButton()->titleForState(views::ControlState::Normal), "保存");
  EXPECT_EQ(saveButton()->titleColorForState(views::ControlState::Disabled), views::Color::rgb(191, 188, 179));
  EXPECT_TRUE(saveButton()->isEnabled());
  auto nameField = screen->classModel->listInput->tfInput;
  nameField->becomeFirstResponder();
  // One delete for each of the four characters of \"三年二班\", which leaves the field empty.
  for (int i = 0; i < 4; ++i) driver->pressDelete();
  driver->advance(0.1);
  EXPECT_EQ(screen->classModel->className.get(), "");
  EXPECT_FALSE(saveButton()->isEnabled());
  driver->type("  ");
  driver->advance(0.1);
  // Spaces are enough to enable the button, as it looks for an empty name and not a blank one.
  // That is how a tap can reach the checks with both names unusable.
  EXPECT_TRUE(saveButton()->isEnabled());
  // Both rows refuse: both tips show and nothing is sent.
  ASSERT_TRUE(driver->tap(saveButton()));
  settleRequests();
  ASSERT_TRUE(screen->schoolModel->inputView->tip());
  EXPECT_EQ(screen->schoolModel->inputView->tip()->message(), "请输入学校名称");
  ASSERT_TRUE(screen->classModel->listInput->tip());
  EXPECT_EQ(screen->classModel->listInput->tip()->message(), "请输入班级名称");
  EXPECT_EQ(classRequests("editClassInfo"), 0u);
  // Each tip hangs under its own row, apart from the other, and nothing lies over either.
  const auto& schoolTip = *screen->schoolModel->inputView->tip();
  const auto& classTip = *screen->classModel->listInput->tip();
  const auto* screenView = screen->view().get();
  const auto schoolBubble = schoolTip.convertRect(schoolTip.bubbleRect(), screenView);
  const auto classBubble = classTip.convertRect(classTip.bubbleRect(), screenView);
  EXPECT_GE(schoolBubble.minY(), screen->schoolModel->view()->frame().maxY());
  EXPECT_GE(classBubble.minY(), screen->classModel->view()->frame().maxY());
  // Both tips are up at once, so the school tip must also end clear of the class tip, not just
  // start below its own row.
  EXPECT_FALSE(schoolBubble.intersects(classBubble));
  EXPECT_FALSE(covered(schoolTip, *screenView));
  EXPECT_FALSE(covered(classTip, *screenView));
  shot("class-edit-tips");
  // A school name alone does not pass a refused class name.
  auto good = open(classJson());
  // The hyphen is what gets this name refused. The next test saves \"三年级(2)班\", with the same
  // characters and digits but brackets in place of the hyphen.
  retype(good->classModel->listInput->tfInput, "三年级-2班");
  ASSERT_TRUE(driver->tap(saveButton()));
  settleRequests();
  // \"实验小学\" passes its own check, so the refusal shows at the class row alone.
  EXPECT_FALSE(good->schoolModel->inputView->tip());
  ASSERT_TRUE(good->classModel->listInput->tip());
  EXPECT_EQ(good->classModel->listInput->tip()->message(), "班级名称只能包含汉字、字母、数字、空格和括号");
  EXPECT_EQ(classRequests("editClassInfo"), 0u);
  // Editing again hides the tip.
  ASSERT_TRUE(driver->tap(good->classModel->listInput->tfInput));
  driver->type("x");
  EXPECT_FALSE(good->classModel->listInput->tip());
}

TEST_F(ClassEditTest, SavingSendsTheNameOnlyAndTheInfoScreenShowsItWithoutARequest) {
  const Json clazz = fixture::Reply::record("class", {{"oid", "c1"},
                                                     {"clazz_name", "三年二班"},
                                                     {"school_id", "s1"},
                                                     {"school_name", "实验小学"},
                                                     {"is_create", true},
                                                     {"join_status", 4}});
  answerClass("getClassInfo", clazz);
  answerClass("searchClazzs", Json{{"clazzs", Json::array()}});
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", Json::array({clazz})}});
  auto info = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
  // Taken from the cache, so cache, info screen and edit screen hold one and the same entity. The
  // new name can then appear on the info screen without a reload.
  info->classEntity = container->get<KLTClass>()->teacherClasses()->front();
  push(info);
  settleRequests();
  ASSERT_TRUE(driver->tap(info->btnActions[0]));
  driver->advance(1);
  auto edit = topAs<KLTClassEditControllerV3>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->classObj, info->classEntity);
  retype(edit->classModel->listInput->tfInput, "三年级(2)班");
  // Opening the info screen has already loaded the class, so the count is noted before the save
  // and compared afterwards.
  const auto infoLoads = classRequests("getClassInfo");
  Json renamed = clazz;
  renamed["clazz_name"] = "三年级(2)班";
  answerClass("editClassInfo", renamed);
  ASSERT_TRUE(driver->tap(saveButton()));
  settleRequests();
  driver->advance(1);
  const auto* sent = lastClassRequest("editClassInfo");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "PUT");
  EXPECT_EQ(param(sent, "oid"), "c1");
  EXPECT_EQ(param(sent, "user_type"), "75");
  EXPECT_EQ(param(sent, "clazz_name"), "三年级(2)班");
  // The school is read-only on this screen, so neither its id nor its name goes along with the new
  // class name.
  EXPECT_FALSE(param(sent, "school_id"));
  EXPECT_FALSE(param(sent, "school_name"));
  EXPECT_EQ(top(), info);
  EXPECT_EQ(info->labClassName->text(), "三年级(2)班");
  EXPECT_EQ(classRequests("getClassInfo"), infoLoads);
}

TEST_F(ClassEditTest, AFailedSaveToastsAndStays) {
  answerClass("searchClazzs", Json{{"clazzs", Json::array()}});
  auto screen = open(classJson());
  retype(screen->classModel->listInput->tfInput, "四年一班");
  answerClass("editClassInfo", Json{{"error", "名称重复"}}, 400);
  ASSERT_TRUE(driver->tap(saveButton()));
  // The reply is waited for before the clock moves, so that its toast (up for a second) is still there.
  ClassesTest::settleRequests();
  EXPECT_TRUE(showsText("名称重复"));
  EXPECT_EQ(top(), screen);
  // The typed name stays in the screen's own model; a refused save must not write it into the
  // shared record.
  EXPECT_EQ(record->clazz_name(), "三年二班");
}

TEST_F(ClassEditTest, TheSchoolRowTakesNoKeyboardAndTheClassNamesComeFromTheClasssSchool) {
  answerClass("searchClazzs",
              Json{{"clazzs", Json::array({fixture::Reply::record("class", {{"oid", "c2"}, {"clazz_name", "三年级一班"}}),
                                           fixture::Reply::record("class", {{"oid", "c3"}, {"clazz_name", "三年级三班"}})})}});
  auto screen = open(classJson());
  EXPECT_EQ(screen->schoolModel->inputView->tfInput->text(), "实验小学");
  EXPECT_EQ(screen->schoolModel->inputView->labInfo->text(), "学校");
  EXPECT_EQ(screen->classModel->listInput->labInfo->text(), "班级名称");
  // The result of the tap is left open. What counts is that neither focus nor a school search
  // follows from it.
  driver->tap(screen->schoolModel->inputView->tfInput);
  driver->advance(0.5);
  EXPECT_FALSE(screen->schoolModel->inputView->tfInput->isFirstResponder());
  EXPECT_EQ(requestsTo("getSchools", "KLTSchoolService"), 0u);
  EXPECT_TRUE(screen->schoolTable->isHidden() || screen->schoolTable->frame().height() == 0);
  ASSERT_TRUE(driver->tap(screen->classModel->listInput->tfInput));
  driver->type("三年级");
  settleRequests();
  const auto* search = lastClassRequest("searchClazzs");
  ASSERT_TRUE(search);
  EXPECT_EQ(search->queryItem("school_id"), "s1");
  EXPECT_EQ(search->queryItem("school_name"), "实验小学");
  // Nothing was cleared before typing, so \"三年级\" is appended to the existing \"三年二班\" and the
  // search carries the whole field.
  EXPECT_EQ(search->queryItem("clazz_name"), "三年二班三年级");
  EXPECT_EQ(search->queryItem("page"), "1");
  EXPECT_FALSE(screen->classTable->isHidden());
  // The list starts one point below the class row.
  EXPECT_EQ(screen->classTable->frame().y(), screen->classModel->view()->frame().maxY() + 1);
  shot("class-edit-suggestions");
  // Choosing fills the field and the name, hides the list and searches nothing more.
  auto cells = onScreen<KLTKeywordCell>();
  ASSERT_EQ(cells.size(), 2u);
  // The second cell is c3, so the text checked next is \"三年级三班\" and cannot be mistaken for the
  // first suggestion.
  ASSERT_TRUE(driver->tap(cells[1]));
  driver->advance(0.5);
  EXPECT_EQ(screen->classModel->listInput->tfInput->text(), "三年级三班");
  EXPECT_EQ(screen->classModel->className.get(), "三年级三班");
  EXPECT_TRUE(screen->classTable->isHidden());
  // Counts the whole test: one search for the typing and none for the choice, although choosing
  // also changes the field's text.
  EXPECT_EQ(classRequests("searchClazzs"), 1u);
}

TEST_F(ClassEditTest, ASuggestionTableFollowsItsContentWithinTheScreen) {
  auto screen = open(classJson());
  ASSERT_TRUE(driver->tap(screen->classModel->listInput->tfInput));
  driver->advance(0.2);
  auto table = screen->classTable;
  struct Case {
    double content;
    bool hidden;
    double height;
  };
  // The limits are tested on both sides: 29 hides the table and 30 shows it at its own height,
  // which also proves that a hidden table comes back. 364 still fits exactly, while 900 is cut to
  // 364.
  const Case cases[] = {{29, true, 0}, {30, false, 30}, {200, false, 200}, {364, false, 364}, {900, false, 364}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Setting the content size directly drives the height rule without any suggestions being
    // loaded.
    table->setContentSize({320, c.content});
    EXPECT_EQ(table->isHidden(), c.hidden);
    // A hidden table's height is not checked, so the 0 in the first case is just a filler.
    if (!c.hidden) {
      EXPECT_EQ(table->frame().height(), c.height);
    }
  }
}

}  // namespace classedittest
