// The class join screens' operations over HTTP: finding classes by number or teacher phone with the asker's
// status, the class card's info, join requests of a teacher and for children (then waiting), the children's
// statuses, and creating a child (602 with the class's children of that name, unless told to create anyway) or
// binding to one of them.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace {

using ClassesOperationsTest = SandboxFixture;

const std::string kFiveThree = "5b0000000000000000000003";   // 五年级三班, number 500301, only kTeacher2 teaches
const std::string kChild = "5d0000000000000000000001";       // 王子涵, kParent's child in kClassA only
const std::string kOtherChild = "5d0000000000000000000002";  // 李欣怡, kParent2's child in kClassB

std::vector<std::int64_t> statuses(const Json& classes) {
  std::vector<std::int64_t> out;
  for (const auto& c : classes) out.push_back(c.value("join_status", 0));
  return out;
}

TEST_F(ClassesOperationsTest, ClassesAreFoundByNumberOrTeacherPhoneWithTheAskersStatus) {
  const std::string teacher = sessionOf(kTeacher), teacher2 = sessionOf(kTeacher2);
  struct Case {
    const char* name;
    std::string session, number;
    std::vector<std::int64_t> statuses;
  };
  const Case cases[] = {
      {"a class number, not a member", teacher, "500301", {2}},
      {"a class number, a member", teacher, "300201", {4}},
      {"a teacher's phone", teacher, kTeacher2, {4, 4, 2}},
      {"a teacher's phone, all their own", teacher2, kTeacher2, {4, 4, 4}},
      {"nothing found", teacher, "999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = api("GET", "findClass", {{"number", c.number}}, c.session);
    ASSERT_EQ(found.status, 200) << found.raw;
    EXPECT_EQ(statuses(found.body["clazzs"]), c.statuses);
  }
  auto info = api("GET", "getClassInfo", {{"oid", kClassB}, {"is_all", "1"}}, teacher2);
  ASSERT_EQ(info.status, 200) << info.raw;
  EXPECT_EQ(info.body["clazz_name"], "四年级一班");
  EXPECT_EQ(info.body["user"]["name"], "林晓雯");
  EXPECT_EQ(info.body["teacher_count"], 2);
  EXPECT_EQ(info.body["parent_count"], 7);
  EXPECT_EQ(info.body["student_count"], 7);
  EXPECT_GT(info.body["create_time"].get<std::int64_t>(), 0);
  EXPECT_EQ(api("GET", "getClassInfo", {{"oid", "nothing"}}, teacher).status, 404);
}

TEST_F(ClassesOperationsTest, JoinRequestsWaitForTheClass) {
  const std::string teacher = sessionOf(kTeacher), parent = sessionOf(kParent);
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "75"}}, teacher).status, 200);
  EXPECT_EQ(statuses(api("GET", "findClass", {{"number", "500301"}}, teacher).body["clazzs"]),
            std::vector<std::int64_t>{6});
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "75"}}, teacher).status, 403);

  auto before = api("GET", "get_class_student_status", {{"oid", kFiveThree}, {"student_ids", kChild}}, parent);
  ASSERT_EQ(before.status, 200) << before.raw;
  EXPECT_EQ(before.body["students"][0]["student_status"], 2);
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kChild}}, parent)
                .status,
            200);
  auto after = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kChild}}, parent);
  ASSERT_EQ(after.status, 200) << after.raw;
  EXPECT_EQ(after.body["students"][0]["student_status"], 4);
  auto waiting = api("GET", "get_class_student_status", {{"oid", kFiveThree}, {"student_ids", kChild}}, parent);
  EXPECT_EQ(waiting.body["students"][0]["student_status"], 6);
  // Someone else's child, or no child at all, is refused.
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kOtherChild}},
                parent).status,
            403);
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}}, parent).status, 400);
}

TEST_F(ClassesOperationsTest, AChildOfAKnownNameIsOfferedThenCreatedOrBound) {
  const std::string parent = sessionOf(kParent);
  const Params form{{"name", "李欣怡"}, {"identity_name", "妈妈"}, {"clazz_id", kClassB}, {"is_must_create", "0"}};
  auto offered = api("POST", "createStudentV3", form, parent);
  ASSERT_EQ(offered.status, 602) << offered.raw;
  ASSERT_EQ(offered.body["users"].size(), 1u);
  EXPECT_EQ(offered.body["users"][0]["student_id"], kOtherChild);
  EXPECT_EQ(offered.body["users"][0]["student_name"], "李欣怡");
  EXPECT_EQ(offered.body["users"][0]["phone"], kParent2);

  Params anyway = form;
  anyway[3].second = "1";
  auto created = api("POST", "createStudentV3", anyway, parent);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["students"][0]["name"], "李欣怡");
  EXPECT_FALSE(created.body["students"][0]["oid"].get<std::string>().empty());

  auto bound = api("POST", "bindStudent",
                   {{"student_id", kOtherChild}, {"identity_name", "妈妈"}, {"clazz_id", kClassB}}, parent);
  ASSERT_EQ(bound.status, 200) << bound.raw;
  const std::string boundId = bound.body["students"][0]["oid"];
  auto status = api("GET", "get_class_student_status", {{"oid", kClassB}, {"student_ids", boundId}}, parent);
  EXPECT_EQ(status.body["students"][0]["student_status"], 6);
  // A child who is not in the class cannot be bound through it.
  EXPECT_EQ(api("POST", "bindStudent", {{"student_id", kChild}, {"identity_name", "妈妈"}, {"clazz_id", kClassB}},
                parent).status,
            403);
}

}  // namespace
}  // namespace sandboxtest
