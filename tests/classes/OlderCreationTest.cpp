// The older creation form: the name overlay only for a user without a name, the save button, the class id sent as
// clazz_id (chosen, "" after typing, none before), the class info fetched only for a class with members, the
// creation's effects and its failure; and the class and school JSON models.
#include <gtest/gtest.h>

#include "account/KLTFillUserNameController.h"
#include "classes/KLTClassCreateControllerV2.h"
#include "classes/KLTClassModels.h"
#include "store/KLTMessage.h"
#include "tests/classes/ClassesFixture.h"
#include "ui/KLTColor.h"

namespace oldercreationtest {

using namespace classestest;

class OlderCreationTest : public ClassesTest {
 protected:
  // A new search starts its load-more, whose block runs after the footer's short animation: time moves on first,
  // then the requests are waited for.
  void settleRequests() {
    driver->advance(0.5);
    ClassesTest::settleRequests();
  }
  // An action that sends one request: its reply is waited for before time moves, so that the toast it shows (for a
  // second) is still up when the test looks for it, however fast the reply came.
  void settleReply() { ClassesTest::settleRequests(); }
  std::shared_ptr<KLTClassCreateControllerV2> open() {
    auto screen = std::make_shared<KLTClassCreateControllerV2>();
    push(screen);
    driver->advance(0.5);
    return screen;
  }
  void typeInto(const std::shared_ptr<KPTextField>& field, const std::string& text) {
    if (!field->isFirstResponder()) {
      ASSERT_TRUE(driver->tap(field));
    }
    driver->type(text);
    driver->advance(0.1);
  }
  bool overlayShown() const { return !driver->findAll<KLTAddUserNameView>().empty(); }
};

TEST_F(OlderCreationTest, TheNameOverlayShowsOnlyWithoutAName) {
  signIn("王芳", 75);
  auto screen = open();
  EXPECT_FALSE(screen->fillUser);
  EXPECT_FALSE(overlayShown());
  nav->popToRootViewController(false);
  driver->advance(1);
  signIn(Json(""), 75);
  screen = open();
  EXPECT_TRUE(screen->fillUser);
  EXPECT_TRUE(overlayShown());
  auto overlay = std::dynamic_pointer_cast<KLTFillUserNameController>(screen->fillUser);
  ASSERT_TRUE(overlay);
  overlay->hidden();
  driver->advance(2);
}

TEST_F(OlderCreationTest, CreatingSendsTheChosenClassAndAddsTheNewClass) {
  signIn("王芳", 75);
  answer("getSchools", Json{{"schools", Json::array({{{"oid", "s1"}, {"name", "实验小学"}, {"clazz_count", 2}}})}}, 200,
         "KLTSchoolService");
  const Json second = fixture::Reply::record(
      "class", {{"oid", "c6"}, {"clazz_name", "三年级二班"}, {"people_number", 30}, {"clazz_user_count", 30}});
  answerClass("searchClazzs",
              Json{{"clazzs", Json::array({fixture::Reply::record("class", {{"oid", "c5"}, {"clazz_name", "三年级一班"}}),
                                           second})}});
  answerClass("getClassInfo", second);
  auto screen = open();
  EXPECT_EQ(screen->backTitle(), "创建班级");
  EXPECT_FALSE(rightButton()->isEnabled());
  EXPECT_EQ(rightButton()->titleColorForState(views::ControlState::Disabled), KLTColor::grayColor03());
  typeInto(screen->schoolModel->inputView->tfInput, "实验");
  settleRequests();
  EXPECT_FALSE(rightButton()->isEnabled());
  ASSERT_TRUE(driver->tap(onScreen<KLTKeywordCell>().at(0)));
  driver->advance(0.5);
  EXPECT_EQ(screen->schoolModel->schoolId.get(), "s1");
  EXPECT_EQ(screen->schoolModel->schoolName.get(), "实验小学");
  EXPECT_TRUE(screen->schoolTable->isHidden());
  typeInto(screen->classModel->listInput->tfInput, "三");
  settleRequests();
  EXPECT_TRUE(rightButton()->isEnabled());
  EXPECT_EQ(param(lastClassRequest("searchClazzs"), "school_id"), "s1");
  // An edit of the name is no longer the chosen class: "", not nothing.
  EXPECT_EQ(screen->classModel->classId.get(), "");
  shot("older-creation");
  // A class without members fetches nothing; one with members fetches its info.
  ASSERT_TRUE(driver->tap(onScreen<KLTKeywordCell>().at(0)));
  settleRequests();
  EXPECT_EQ(screen->classModel->classId.get(), "c5");
  EXPECT_EQ(classRequests("getClassInfo"), 0u);
  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<std::string> sent;
  };
  answerClass("createClass", Json{{"error", "稍后再试"}}, 500);
  const Case cases[] = {
      {"chosen", [] {}, std::string("c5")},
      {"typed after choosing", [&] { typeInto(screen->classModel->listInput->tfInput, "班"); }, std::string("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    settleRequests();
    ASSERT_TRUE(driver->tap(rightButton()));
    settleReply();
    const auto* sent = lastClassRequest("createClass");
    ASSERT_TRUE(sent);
    EXPECT_EQ(param(sent, "must_create"), "1");
    EXPECT_EQ(param(sent, "clazz_id"), c.sent);
    EXPECT_TRUE(showsText("稍后再试"));
    EXPECT_EQ(top(), screen);
    driver->advance(2);
  }
  screen->classModel->setText("");
  typeInto(screen->classModel->listInput->tfInput, "X");
  settleRequests();
  ASSERT_TRUE(driver->tap(onScreen<KLTKeywordCell>().at(1)));
  settleRequests();
  EXPECT_EQ(param(lastClassRequest("getClassInfo"), "oid"), "c6");
  answerClass("createClass", second);
  ASSERT_TRUE(driver->tap(rightButton()));
  settleReply();
  const auto* sent = lastClassRequest("createClass");
  EXPECT_EQ(param(sent, "clazz_name"), "三年级二班");
  EXPECT_EQ(param(sent, "school_id"), "s1");
  EXPECT_EQ(param(sent, "school_name"), "实验小学");
  EXPECT_EQ(param(sent, "user_type"), "75");
  EXPECT_EQ(param(sent, "clazz_id"), "c6");
  EXPECT_TRUE(showsText("班级创建成功"));
  driver->advance(2);
  EXPECT_EQ(top(), mainStandIn);
  auto classes = container->get<KLTClass>()->teacherClasses();
  ASSERT_TRUE(classes && classes->size() == 1);
  EXPECT_EQ(classes->front()->valueForKey("is_create"), Json(true));
  auto welcome = KLTMessage::latestMessage(std::string("c6"));
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->content(), "王芳老师创建了本班，快邀请家长和老师加入吧");
}

TEST_F(OlderCreationTest, NoClassIdIsSentBeforeAClassWasChosen) {
  signIn("王芳", 75);
  answerClass("searchClazzs", Json{{"clazzs", Json::array()}});
  answer("getSchools", Json{{"schools", Json::array()}}, 200, "KLTSchoolService");
  auto screen = open();
  answerClass("createClass", Json{{"error", "x"}}, 400);
  // Before any edit (the button is disabled then; the model is asked directly) no id at all.
  screen->createModel->createClass();
  settleRequests();
  EXPECT_FALSE(param(lastClassRequest("createClass"), "clazz_id"));
  driver->advance(2);
  typeInto(screen->schoolModel->inputView->tfInput, "育才小学");
  typeInto(screen->classModel->listInput->tfInput, "一班");
  settleRequests();
  ASSERT_TRUE(driver->tap(rightButton()));
  settleRequests();
  const auto* sent = lastClassRequest("createClass");
  ASSERT_TRUE(sent);
  EXPECT_EQ(param(sent, "clazz_id"), std::optional<std::string>(""));
  EXPECT_FALSE(param(sent, "school_id") && !param(sent, "school_id")->empty());
}

TEST_F(OlderCreationTest, JoiningAnExistingClassSendsNoChildrenAndClosesTheForm) {
  signIn("王芳", 75);
  auto screen = open();
  answerClass("joinClass", Json{{"error", "已申请"}}, 403);
  screen->createModel->joinClassWithId(std::string("c6"));
  settleRequests();
  EXPECT_TRUE(indicators().empty());
  EXPECT_EQ(top(), screen);
  answerClass("joinClass", Json::object());
  screen->createModel->joinClassWithId(std::string("c6"));
  settleReply();
  const auto* join = lastClassRequest("joinClass");
  ASSERT_TRUE(join);
  EXPECT_EQ(param(join, "clazz_id"), "c6");
  EXPECT_EQ(param(join, "user_type"), "75");
  EXPECT_FALSE(param(join, "student_ids"));
  EXPECT_TRUE(showsText("已发出申请，请等待班级验证"));
  driver->advance(2);
  EXPECT_EQ(top(), mainStandIn);
}

TEST(ClassModelsTest, TimesInSecondsAndTheSchoolsIdFromItsIdKey) {
  auto clazz = KPBaseModel::make<KLTClassModel>(
      Json{{"classId", "c1"}, {"classNo", "123"}, {"className", "一班"}, {"createTime", 500}, {"memCount", 3}});
  EXPECT_EQ(clazz->createTime, 0.5);
  EXPECT_EQ(clazz->classId, "c1");
  EXPECT_EQ(clazz->className, "一班");
  EXPECT_EQ(clazz->memCount, Json(3));
  EXPECT_FALSE(KPBaseModel::make<KLTClassModel>(Json{{"classId", "c2"}})->createTime);
  auto school = KPBaseModel::make<KLTSchoolModel>(Json{{"id", "s9"}, {"name", "实验小学"}, {"oid", "other"}});
  EXPECT_EQ(school->schoolId, "s9");
  EXPECT_EQ(school->name, "实验小学");
  EXPECT_EQ(school->valueForKey("oid"), std::nullopt);
  EXPECT_EQ(school->jsonData()["oid"], "other");
}

}  // namespace oldercreationtest
