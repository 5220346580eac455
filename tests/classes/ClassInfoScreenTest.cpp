// The class info screen: its fields from the record, the class's age on a fixed clock, creator and member (button,
// arrow, edit row), the reload written into the record, the member-count notice, the alerts, dismissing and leaving
// (what is sent, the toast, the class out of the cache, the root) and their failures, and the member row.
#include <gtest/gtest.h>

#include "classes/KLTClassEditControllerV3.h"
#include "classes/KLTClassInfoController.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "members/KLTClassMemberControllerV3.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Storyboard.h"
#include "tests/classes/ClassesFixture.h"
#include "ui/KLTAlertView.h"

namespace classinfoscreentest {

using namespace classestest;

constexpr std::int64_t kDay = 24LL * 3600 * 1000;
// 2026-03-15 10:00 in Shanghai.
constexpr std::int64_t kNow = 1773540000000;

class ClassInfoScreenTest : public ClassesTest {
 protected:
  void SetUp() override {
    ClassesTest::SetUp();
    foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
    foundation::Clock::setFixedNow(kNow);
  }
  void TearDown() override {
    foundation::Clock::setNowSource({});
    foundation::Clock::setTimeZone(std::nullopt);
    ClassesTest::TearDown();
  }
  static Json classJson(bool creator, std::int64_t createdAt = kNow - 400 * kDay) {
    return fixture::Reply::record("class", {{"oid", "c1"},
                                            {"clazz_name", "三年二班"},
                                            {"school_name", "实验小学"},
                                            {"clazz_number", 123},
                                            {"clazz_user_count", 31},
                                            {"user", {{"oid", "t1"}, {"name", "李老师"}}},
                                            {"is_create", creator},
                                            {"created_at", createdAt},
                                            {"create_time", createdAt},
                                            {"school_id", "s1"},
                                            {"join_status", 4}});
  }
  // Opens the screen as the message screen does; the reload answers `reload` (the same record by default).
  std::shared_ptr<KLTClassInfoController> open(const Json& clazz,
                                               const std::optional<fixture::Reply>& reload = std::nullopt,
                                               KLTStudentEntityPtr student = nullptr) {
    container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", Json::array({clazz})}});
    record = container->get<KLTClass>()->teacherClasses()->front();
    server.route("*", pathOf("getClassInfo", "KLTClassService"), reload.value_or(fixture::Reply::json(clazz)));
    auto screen = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
    screen->classEntity = record;
    screen->studentEntity = std::move(student);
    push(screen);
    settleRequests();
    return screen;
  }
  std::shared_ptr<KLTAlertView> alert() const {
    for (const auto& a : driver->findAll<KLTAlertView>())
      if (driver->isVisible(*a)) return a;
    return nullptr;
  }
  KLTClassEntityPtr record;
};

TEST_F(ClassInfoScreenTest, TheAgeCountsYearsMonthsAndDaysFromOne) {
  struct Case {
    const char* name;
    std::int64_t created;
    const char* shown;
  };
  // 2025-03-12 10:00 is one year and three days before; 2026-01-15 10:00 exactly two months.
  const Case cases[] = {{"40 minutes", kNow - 40LL * 60 * 1000, "不到一天"},
                        {"one year and three days", 1741744800000, "1年3天"},
                        {"two months", 1768442400000, "2个月"},
                        {"one day", kNow - kDay, "1天"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KLTClassInfoController::ageText(c.created, kNow), c.shown);
  }
}

TEST_F(ClassInfoScreenTest, CreatorAndMemberSeeTheirButtonAndAReloadSwitchesThem) {
  signIn("王芳", 75);
  struct Case {
    bool creator;
    const char* button;
  };
  for (const auto& c : {Case{true, "解散本班"}, Case{false, "退出本班"}}) {
    SCOPED_TRACE(c.button);
    auto screen = open(classJson(c.creator, 1741744800000));
    const auto* reload = lastClassRequest("getClassInfo");
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->queryItem("oid"), "c1");
    EXPECT_EQ(reload->queryItem("is_all"), "1");
    EXPECT_EQ(screen->labClassName->text(), "三年二班");
    EXPECT_EQ(screen->labSchoolName->text(), "实验小学");
    EXPECT_EQ(screen->labClassNo->text(), "123");
    EXPECT_EQ(screen->labCreator->text(), "李老师");
    EXPECT_EQ(screen->labMemberNum->text(), "31");
    EXPECT_EQ(screen->labCreateTime->text(), "1年3天");
    EXPECT_EQ(screen->btnExitOrDel->titleForState(views::ControlState::Normal), c.button);
    EXPECT_EQ(driver->isVisible(*screen->ivIndicator), c.creator);
    shot(c.creator ? "class-info-creator" : "class-info-member");
    // The edit row opens the edit screen for the creator only.
    ASSERT_TRUE(driver->tap(screen->btnActions[0]));
    driver->advance(1);
    EXPECT_EQ(static_cast<bool>(topAs<KLTClassEditControllerV3>()), c.creator);
    nav->popToRootViewController(false);
    driver->advance(1);
  }
  // A reload that makes the teacher the creator flips the screen; a field the record does not know is ignored.
  Json flipped = classJson(true);
  flipped["clazz_name"] = "三年二班A";
  flipped["user"] = {{"oid", "u1"}, {"name", "王芳"}};
  flipped["unknown_key"] = 1;
  auto screen = open(classJson(false), fixture::Reply::json(flipped).breaksContract());
  EXPECT_EQ(screen->btnExitOrDel->titleForState(views::ControlState::Normal), "解散本班");
  EXPECT_TRUE(driver->isVisible(*screen->ivIndicator));
  EXPECT_EQ(screen->labClassName->text(), "三年二班A");
  EXPECT_EQ(screen->labCreator->text(), "王芳");
  // The member count follows the record and the notice.
  record->setValueForKey("clazz_user_count", Json(40));
  driver->advance(0.1);
  EXPECT_EQ(screen->labMemberNum->text(), "40");
  foundation::NotificationCenter::defaultCenter().post(
      KLTDidChangeMemberCountNoticeNotification,
      std::any(Json{{"count", 41}, {"className", "三年二班B"}, {"schoolName", "育才小学"}}));
  EXPECT_EQ(screen->labMemberNum->text(), "41");
  EXPECT_EQ(screen->labClassName->text(), "三年二班B");
  EXPECT_EQ(screen->labSchoolName->text(), "育才小学");
}

TEST_F(ClassInfoScreenTest, EachReloadReplacesTheRecordsMemberLists) {
  signIn("王芳", 75);
  Json reload = classJson(false);
  auto teacher = [](const char* oid, const char* name) {
    return fixture::Reply::record("class_teacher", {{"oid", oid}, {"name", name}, {"user_type", 75}});
  };
  reload["teachers"] = Json::array({teacher("t1", "李老师"), teacher("t2", "王芳")});
  reload["parents"] = Json::array({fixture::Reply::record(
      "class_parent", {{"oid", "p1"}, {"name", "张妈妈"}, {"user_type", 25}, {"student_id", "k1"}})});
  open(classJson(false), fixture::Reply::json(reload));
  // The same record opened again, as the message screen does each time: the lists are the reply's, not doubled.
  auto again = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
  again->classEntity = record;
  push(again);
  settleRequests();
  EXPECT_EQ(classRequests("getClassInfo"), 2u);
  ASSERT_EQ(record->teachers().size(), 2u);
  EXPECT_EQ(record->teachers()[1]["oid"], "t2");
  EXPECT_EQ(record->teachers()[1]["user_type"], 75);
  ASSERT_EQ(record->parents().size(), 1u);
  EXPECT_EQ(record->parents()[0]["user_type"], 25);
}

TEST_F(ClassInfoScreenTest, TheMemberRowOpensTheMemberList) {
  signIn("王芳", 75);
  open(classJson(false));
  auto screen = topAs<KLTClassInfoController>();
  ASSERT_TRUE(driver->tap(screen->classMemberBtn));
  driver->advance(1);
  auto members = topAs<KLTClassMemberControllerV3>();
  ASSERT_TRUE(members);
}

TEST_F(ClassInfoScreenTest, TheFirstAlertButtonOnlyCloses) {
  signIn("王芳", 75);
  auto screen = open(classJson(true));
  ASSERT_TRUE(driver->tap(screen->btnExitOrDel));
  driver->advance(0.5);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title(), "解散班级");
  EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"取消", "解散"}));
  ASSERT_TRUE(driver->tap(alert()->buttonViews().at(0)));
  driver->advance(1);
  EXPECT_FALSE(alert());
  EXPECT_EQ(classRequests("dismissClass"), 0u);
  EXPECT_EQ(top(), screen);
}

// Both confirmations carry a warning longer than one line: the alert shows all of it, wrapped, with nothing cut.
TEST_F(ClassInfoScreenTest, TheDismissAndLeaveAlertsShowTheirWholeWarning) {
  for (const bool creator : {true, false}) {
    SCOPED_TRACE(creator ? "dismiss" : "leave");
    signIn("王芳", 75);
    auto screen = open(classJson(creator));
    ASSERT_TRUE(driver->tap(screen->btnExitOrDel));
    driver->advance(0.5);
    ASSERT_TRUE(alert());
    const auto& label = *alert()->contentLabel();
    const auto layout = label.layoutForSize(label.bounds().size, label.numberOfLines());
    EXPECT_GT(layout->lineCount(), 1);
    EXPECT_FALSE(layout->isTruncated());
    shot(creator ? "class-info-dismiss-alert" : "class-info-leave-alert");
    ASSERT_TRUE(driver->tap(alert()->buttonViews().at(0)));
    driver->advance(1);
  }
}

TEST_F(ClassInfoScreenTest, DismissingAndLeavingSendTheirRequestAndReturnToTheRoot) {
  struct Case {
    const char* name;
    bool creator;
    bool parent;
    const char* operation;
    const char* button;
    const char* toast;
    const char* event;
  };
  const Case cases[] = {
      {"creator dismisses", true, false, "dismissClass", "解散", "班级已解散", "class_dismiss_class"},
      {"teacher leaves", false, false, "exitClass", "退出", "已退出班级", "class_quit_class"},
      {"parent leaves", false, true, "exitClass", "退出", "已退出班级", "class_quit_class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("王芳", c.parent ? 25 : 75);
    device::Analytics::shared().reset();
    auto child = c.parent ? KLTStudentEntity::entityWithDictionary(Json{{"oid", "k1"}, {"name", "小明"}}) : nullptr;
    auto screen = open(classJson(c.creator), std::nullopt, child);
    answerClass(c.operation, Json::object());
    ASSERT_TRUE(driver->tap(screen->btnExitOrDel));
    driver->advance(0.5);
    ASSERT_TRUE(driver->tap(alert()->buttonViews().at(1)));
    settleRequests();
    const auto* sent = lastClassRequest(c.operation);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "DELETE");
    EXPECT_EQ(param(sent, "oid"), "c1");
    if (std::string(c.operation) == "exitClass") {
      EXPECT_EQ(param(sent, "user_id"), "u1");
      EXPECT_EQ(param(sent, "student_id"), c.parent ? std::optional<std::string>("k1") : std::nullopt);
    }
    EXPECT_TRUE(showsText(c.toast));
    EXPECT_EQ(events(), std::vector<std::string>{c.event});
    // The class leaves the cache when the toast has gone, before the stack returns to the root.
    EXPECT_EQ(container->get<KLTClass>()->teacherClasses()->size(), 1u);
    EXPECT_EQ(top(), screen);
    driver->advance(1.2);
    EXPECT_TRUE(container->get<KLTClass>()->teacherClasses()->empty());
    driver->advance(1);
    EXPECT_EQ(top(), mainStandIn);
  }
}

TEST_F(ClassInfoScreenTest, ARefusalToastsAndStays) {
  signIn("王芳", 75);
  auto screen = open(classJson(true));
  answerClass("dismissClass", Json{{"error", "还有未处理的申请"}}, 400);
  ASSERT_TRUE(driver->tap(screen->btnExitOrDel));
  driver->advance(0.5);
  ASSERT_TRUE(driver->tap(alert()->buttonViews().at(1)));
  settleRequests();
  EXPECT_TRUE(showsText("还有未处理的申请"));
  driver->advance(3);
  EXPECT_EQ(top(), screen);
  EXPECT_EQ(container->get<KLTClass>()->teacherClasses()->size(), 1u);
}

// The screen shows the class record it was opened with, so a reload that fails is told as a toast over it and
// leaves the record as it was.
TEST_F(ClassInfoScreenTest, AFailedReloadIsAToastOverTheRecordAndChangesNothing) {
  signIn("王芳", 75);
  const std::pair<const char*, fixture::Reply> cases[] = {
      {"班级不存在", fixture::Reply::json(Json{{"error", "班级不存在"}}, 400)},
      {"服务器返回的数据有误，请稍后再试", fixture::Reply::json(Json::array({classJson(true)})).breaksContract()},
  };
  for (const auto& [toast, reload] : cases) {
    SCOPED_TRACE(toast);
    container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", Json::array({classJson(false)})}});
    record = container->get<KLTClass>()->teacherClasses()->front();
    server.route("*", pathOf("getClassInfo", "KLTClassService"), reload);
    auto screen = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
    screen->classEntity = record;
    // The toast is looked for before the push has run its course (it stays up for a second, as long as the push).
    nav->pushViewController(screen, true);
    settleRequests();
    EXPECT_TRUE(showsText(toast));
    driver->advance(3);
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(showsText("三年二班"));
    EXPECT_EQ(record->clazz_name(), "三年二班");
    EXPECT_FALSE(record->is_create());
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

}  // namespace classinfoscreentest
