// The class info screen opened on a record of the home's list, which the list holds compact (its dictionary
// deflated, its member lists not made): the screen shows the record at once, a reload replaces the record's member
// lists with the reply's, and a failed reload leaves the record, member lists and dictionary as they came.
#include <gtest/gtest.h>

#include "classes/KLTClassInfoController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Storyboard.h"
#include "store/KLTClass.h"
#include "tests/classes/ClassesFixture.h"

namespace compactclassinfotest {

using namespace classestest;

class CompactClassInfoTest : public ClassesTest {
 protected:
  static Json teacher(const char* oid, const char* name) {
    return fixture::Reply::record("class_teacher", {{"oid", oid}, {"name", name}, {"user_type", 75}});
  }
  static Json parent(const char* oid, const char* student) {
    return fixture::Reply::record("class_parent",
                                  {{"oid", oid}, {"name", "张妈妈"}, {"user_type", 25}, {"student_id", student}});
  }
  static Json classJson() {
    Json clazz = fixture::Reply::record("class", {{"oid", "c1"},
                                                  {"clazz_name", "三年二班"},
                                                  {"school_name", "实验小学"},
                                                  {"clazz_number", 123},
                                                  {"clazz_user_count", 4},
                                                  {"user", {{"oid", "t1"}, {"name", "李老师"}}},
                                                  {"is_create", false},
                                                  {"join_status", 4}});
    clazz["teachers"] = Json::array({teacher("t1", "李老师"), teacher("t2", "王芳")});
    clazz["parents"] = Json::array({parent("p1", "k1"), parent("p2", "k2")});
    return clazz;
  }
  // The record as the home's list holds it: installed from the reply's text, then made compact.
  KLTClassEntityPtr compactRecord(const Json& clazz) {
    auto classes = container->get<KLTClass>();
    auto reply = foundation::json::parseDeferringList(Json{{"clazzs", Json::array({clazz})}}.dump(), "clazzs");
    classes->refreshTeacherClassesInBackground(std::move(*reply));
    dispatch::drain();
    return classes->teacherClasses() && !classes->teacherClasses()->empty() ? classes->teacherClasses()->front()
                                                                            : nullptr;
  }
};

TEST_F(CompactClassInfoTest, TheScreenShowsTheCompactRecordAndItsReloadReplacesTheMemberLists) {
  signIn("王芳", 75);
  Json reloaded = classJson();
  reloaded["teachers"] = Json::array({teacher("t2", "王芳")});
  reloaded["parents"] = Json::array({parent("p3", "k3")});
  struct Case {
    const char* name;
    fixture::Reply reload;
    Json teachers, parents;  // the record's lists after the reload
  };
  const Case cases[] = {
      {"reloaded", fixture::Reply::json(reloaded), reloaded["teachers"], reloaded["parents"]},
      {"failed", fixture::Reply::json(Json{{"error", "班级不存在"}}, 400), classJson()["teachers"],
       classJson()["parents"]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = compactRecord(classJson());
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->isCompact());
    server.route("*", pathOf("getClassInfo", "KLTClassService"), c.reload);
    auto screen = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
    screen->classEntity = record;
    push(screen);
    settleRequests();
    EXPECT_EQ(screen->labClassName->text(), "三年二班");
    EXPECT_EQ(screen->labSchoolName->text(), "实验小学");
    EXPECT_EQ(screen->labClassNo->text(), "123");
    EXPECT_EQ(screen->labMemberNum->text(), "4");
    EXPECT_EQ(screen->labCreator->text(), "李老师");
    EXPECT_EQ(screen->btnExitOrDel->titleForState(views::ControlState::Normal), "退出本班");
    auto typed = [](Json list, int userType) {
      for (auto& member : list) member["user_type"] = userType;
      return list;
    };
    EXPECT_EQ(record->teachers(), typed(c.teachers, 75));
    EXPECT_EQ(record->parents(), typed(c.parents, 25));
    EXPECT_EQ(record->hasStudent("k3"), std::string(c.name) == "reloaded");
    EXPECT_EQ(record->jsonData(), classJson()) << "the record's dictionary as the list brought it";
    nav->popToRootViewController(false);
    driver->advance(1);
  }
}

}  // namespace compactclassinfotest
