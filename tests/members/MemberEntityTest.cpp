// The class member list: normalisation of the phone-book reply, local additions, removals and replacements, the
// parent count, both forms of the membership notification, and the facade's load against the server.
#include <gtest/gtest.h>

#include "api/KLTPhoneBookService.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Await.h"
#include "tests/members/MembersFixture.h"
#include "tests/support/AppFixture.h"

namespace memberentitytest {

using foundation::Json;

// Gives a parent as a reply holds it, with user_id but neither oid nor user_type, so a test that
// later finds those two knows that KLTMemberEntity filled them in. An empty phone leaves the key
// out altogether, which differs from a phone that is null.
Json parent(const std::string& id, const std::string& phone = "") {
  Json p = {{"user_id", id}, {"name", "家长" + id}};
  if (!phone.empty()) p["phone"] = phone;
  return p;
}

// A class of one teacher and two students: s1 with parents p1 and p2, s2 with the single "parent" p3.
Json classReply() {
  // The three phones differ, so this class starts with a parent count of 3. The members carry no
  // user_type and the students no oid, so the checks on both after loading depend on the
  // normalisation. Adding or removing a member here shifts the expected counts in the tables
  // below.
  return Json{
      {"clazz_name", "三年级二班"},
      {"oid", "c1"},
      {"user", {{"oid", "t1"}}},
      {"helpers", Json::array({"h"})},
      {"unknown_key", 1},
      {"teachers", Json::array({{{"oid", "t1"}, {"name", "王老师"}}})},
      {"students",
       Json::array({{{"student_id", "s1"},
                     {"student_name", "小明"},
                     {"parents", Json::array({parent("p1", "13900000001"), parent("p2", "13900000002")})}},
                    {{"student_id", "s2"}, {"student_name", "小红"}, {"parent", parent("p3", "13900000003")}}})}};
}

std::shared_ptr<KLTMemberEntity> loaded(const Json& reply = classReply()) {
  auto entity = std::make_shared<KLTMemberEntity>();
  entity->setValuesForKeysWithDictionary(reply);
  return entity;
}

TEST(MemberEntityTest, TheReplyIsNormalisedKeepingBothKeys) {
  struct Case {
    const char* name;
    Json reply;
    std::size_t teachers, students;
  };
  const Case cases[] = {
      {"full reply", classReply(), 1, 2},
      {"empty teachers, no students", Json{{"teachers", Json::array()}}, 0, 0},
      {"null lists", Json{{"teachers", nullptr}, {"students", nullptr}}, 0, 0},
      {"empty reply", Json::object(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entity = loaded(c.reply);
    EXPECT_EQ(entity->teachers().size(), c.teachers);
    EXPECT_EQ(entity->studentsCount(), c.students);
    EXPECT_FALSE(entity->isChanged.get());
  }
  auto entity = loaded();
  // user_type is added by kind: 75 for a teacher, 10 for a student and 25 for a parent. addUser,
  // removeUser and updateUser are later given the same numbers to say which kind of member is
  // meant.
  EXPECT_EQ(entity->teachers()[0]["user_type"], 75);
  EXPECT_EQ(entity->value("clazz_name"), Json("三年级二班"));
  EXPECT_EQ(entity->value("user"), (Json{{"oid", "t1"}}));
  EXPECT_FALSE(entity->value("unknown_key"));
  EXPECT_EQ(entity->helpers(), Json::array({"h"}));
  // The student's id is copied from student_id and a parent's from user_id, in both cases into oid
  // beside the original key, so one key finds members of either kind.
  const auto& s1 = entity->students()[0];
  EXPECT_EQ(s1["student_id"], "s1");
  EXPECT_EQ(s1["oid"], "s1");
  EXPECT_EQ(s1["user_type"], 10);
  ASSERT_EQ(s1["parents"].size(), 2u);
  EXPECT_EQ(s1["parents"][1]["user_id"], "p2");
  EXPECT_EQ(s1["parents"][1]["oid"], "p2");
  EXPECT_EQ(s1["parents"][1]["user_type"], 25);
  // A single "parent" becomes a one-entry "parents" list; the "parent" key stays.
  const auto& s2 = entity->students()[1];
  ASSERT_EQ(s2["parents"].size(), 1u);
  EXPECT_EQ(s2["parents"][0]["oid"], "p3");
  EXPECT_TRUE(s2.contains("parent"));
}

// Tries addUser on a fresh class of one teacher, two students and two parents under s1. The type
// selects the list; for a student the id decides between a new entry and a merge, where the known
// student stays one entry and takes over one parent at most.
TEST(MemberEntityTest, AddingTeachersStudentsAndParents) {
  struct Case {
    const char* name;
    Json member;
    std::size_t teachers, students, parentsOfS1;
    bool changed;
  };
  const Case cases[] = {
      {"teacher", {{"oid", "t2"}, {"user_type", 75}, {"name", "李老师"}}, 2, 2, 2, true},
      {"new student",
       {{"student_id", "s9"}, {"user_type", 10}, {"parents", Json::array({parent("p9")})}},
       1,
       3,
       2,
       true},
      {"known student gains only the first parent",
       {{"oid", "s1"}, {"user_type", 10}, {"parents", Json::array({parent("p7"), parent("p8")})}},
       1,
       2,
       3,
       true},
      {"known student by the single parent",
       {{"oid", "s1"}, {"user_type", 10}, {"parent", parent("p7")}},
       1,
       2,
       3,
       true},
      // Without any parent dictionary nothing is added to the known student.
      {"known student without a parent", {{"oid", "s1"}, {"user_type", 10}}, 1, 2, 2, false},
      {"known student with an empty parents list",
       {{"oid", "s1"}, {"user_type", 10}, {"parents", Json::array()}},
       1,
       2,
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entity = loaded();
    entity->addUser(c.member);
    EXPECT_EQ(entity->teachers().size(), c.teachers);
    EXPECT_EQ(entity->studentsCount(), c.students);
    EXPECT_EQ(entity->students()[0]["parents"].size(), c.parentsOfS1);
    EXPECT_EQ(entity->isChanged.get(), c.changed);
    // The parents built by parent() have no oid or user_type, so this loop shows that an added one
    // was normalised like those from the reply. In the new-student case it sees just the parents
    // of s1; those of s9 are checked below.
    for (const auto& p : entity->students()[0]["parents"]) {
      EXPECT_TRUE(p.is_object() && p.contains("oid") && p["user_type"] == 25) << p.dump();
    }
  }
  auto entity = loaded();
  // Two parents are offered to s1, which has p1 and p2. The table above shows the list growing
  // from 2 to 3, and index 2 holds p7, so p8 was passed over.
  entity->addUser({{"oid", "s1"}, {"user_type", 10}, {"parents", Json::array({parent("p7"), parent("p8")})}});
  EXPECT_EQ(entity->students()[0]["parents"][2]["oid"], "p7");
  entity->addUser({{"student_id", "s9"}, {"user_type", 10}, {"parents", Json::array({parent("p9")})}});
  EXPECT_EQ(entity->students()[2]["oid"], "s9");
  EXPECT_EQ(entity->students()[2]["parents"][0]["oid"], "p9");
}

TEST(MemberEntityTest, RemovingAndReplacingMembers) {
  // A copy by value, since the entity it comes from is gone at the end of the statement. Being
  // taken after loading, it is in the normalised form, with oid and parents.
  const Json s2 = loaded()->students()[1];
  struct Case {
    const char* name;
    Json member;
    std::optional<Json> student;
    std::size_t teachers, students;
    bool changed;
  };
  // The second argument narrows a parent's removal to one student. p3 with s2 empties that
  // student's list and takes s2 along, from 2 students to 1; p3 alone leaves both students; p1
  // with s2 matches nothing, because p1 belongs to s1, and the change mark stays down.
  const Case cases[] = {
      {"teacher", {{"oid", "t1"}, {"user_type", 75}}, std::nullopt, 0, 2, true},
      {"unknown teacher", {{"oid", "t9"}, {"user_type", 75}}, std::nullopt, 1, 2, false},
      {"student", {{"oid", "s1"}, {"user_type", 10}}, std::nullopt, 1, 1, true},
      {"only parent with the student given", {{"oid", "p3"}, {"user_type", 25}}, s2, 1, 1, true},
      {"only parent without the student", {{"oid", "p3"}, {"user_type", 25}}, std::nullopt, 1, 2, true},
      {"parent under another student", {{"oid", "p1"}, {"user_type", 25}}, s2, 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entity = loaded();
    entity->removeUser(c.member, c.student);
    EXPECT_EQ(entity->teachers().size(), c.teachers);
    EXPECT_EQ(entity->studentsCount(), c.students);
    EXPECT_EQ(entity->isChanged.get(), c.changed);
  }
  // An unknown id keeps an earlier change mark.
  auto entity = loaded();
  // The mark is raised by hand first: a removal may set it but must not clear it when the id is
  // not found, or an earlier change would go unnoticed.
  entity->isChanged.set(true);
  entity->removeUser({{"oid", "t9"}, {"user_type", 75}});
  EXPECT_TRUE(entity->isChanged.get());
  // Without the student, the last parent leaves an empty list behind.
  entity = loaded();
  entity->removeUser({{"oid", "p3"}, {"user_type", 25}});
  EXPECT_EQ(entity->students()[1]["parents"], Json::array());
  // An id is a text: a teacher listed under the number 7 is not the member "7".
  Json numbered = classReply();
  numbered["teachers"] = Json::array({{{"oid", 7}, {"name", "王老师"}}});
  entity = loaded(numbered);
  entity->removeUser({{"oid", "7"}, {"user_type", 75}});
  EXPECT_EQ(entity->teachers().size(), 1u);

  entity = loaded();
  // updateUser is not told the student: it finds p2 among the parents by id, and the entry keeps
  // its place at index 1.
  entity->updateUser({{"oid", "p2"}, {"user_type", 25}, {"identity_name", "爸爸"}});
  EXPECT_EQ(entity->students()[0]["parents"][1]["identity_name"], "爸爸");
  EXPECT_TRUE(entity->isChanged.get());
  entity = loaded();
  entity->updateUser({{"oid", "t1"}, {"user_type", 75}, {"teacher_nick_name", "小王"}});
  EXPECT_EQ(entity->teachers()[0]["teacher_nick_name"], "小王");
  entity = loaded();
  // An id that is not in the list is neither added nor marked as a change, which sets updateUser
  // apart from addUser.
  entity->updateUser({{"oid", "x"}, {"user_type", 10}});
  EXPECT_FALSE(entity->isChanged.get());
  EXPECT_EQ(entity->oldUserData("t1").value_or(Json())["name"], "王老师");
  // Asking for p2 brings back both p1 and p2: the result is the whole parents list of the student
  // it belongs to, not the one match. An unknown id gives an empty array, not null.
  EXPECT_EQ(entity->parentsWithOid("p2", std::nullopt).size(), 2u);
  EXPECT_EQ(entity->parentsWithOid("zz", std::nullopt), Json::array());
}

TEST(MemberEntityTest, ParentsAreCountedByDistinctPhone) {
  auto entity = loaded();
  EXPECT_EQ(entity->parentsCount(), 3u);
  // The same phone under another student counts once; a parent without a phone does not count.
  entity->addUser({{"oid", "s2"}, {"user_type", 10}, {"parents", Json::array({parent("p1b", "13900000001")})}});
  // parent() drops the empty phone, so p4 has no phone key at all, while p5 below has the key with
  // null. With p1b that makes six parents and still three distinct phones.
  entity->addUser({{"oid", "s2"}, {"user_type", 10}, {"parents", Json::array({parent("p4", "")})}});
  entity->addUser(
      {{"oid", "s2"}, {"user_type", 10}, {"parents", Json::array({{{"user_id", "p5"}, {"phone", nullptr}}})}});
  EXPECT_EQ(entity->parentsCount(), 3u);
}

// The typed member model: "id" fills memberId (and no property of its own), texts and numbers each take only
// their own kind, and the dictionary stays as it came.
TEST(MemberEntityTest, TheMemberModelTakesItsIdFromTheKeyId) {
  // The dictionary has both id and oid, with different values, so a model that took its id from
  // the wrong one would show "other".
  const Json json = {{"id", "m1"},        {"classId", "c1"},  {"className", "三年级二班"}, {"userId", "u1"},
                     {"displayName", "王老师"}, {"name", "王芳"}, {"creator", 1},              {"roleType", 75},
                     {"state", 0},         {"oid", "other"}};
  auto model = KPBaseModel::make<KLTMemberModel>(json);
  EXPECT_EQ(model->memberId, "m1");
  EXPECT_EQ(model->classId, "c1");
  EXPECT_EQ(model->className, "三年级二班");
  EXPECT_EQ(model->userId, "u1");
  EXPECT_EQ(model->displayName, "王老师");
  EXPECT_EQ(model->name, "王芳");
  EXPECT_EQ(model->creator, Json(1));
  EXPECT_EQ(model->roleType, Json(75));
  EXPECT_EQ(model->state, Json(0));
  EXPECT_EQ(model->valueForKey("memberId"), Json("m1"));
  EXPECT_EQ(model->valueForKey("roleType"), Json(75));
  EXPECT_EQ(model->valueForKey("id"), std::nullopt);
  EXPECT_EQ(model->valueForKey("oid"), std::nullopt);
  EXPECT_EQ(model->jsonData(), json);

  // A value of the other kind, or null, leaves a property empty; a reply that is no dictionary sets nothing.
  auto wrong = KPBaseModel::make<KLTMemberModel>(Json{{"id", 7}, {"name", nullptr}, {"roleType", "75"}});
  // Nothing is converted: 7 does not become the text "7", nor "75" the number 75.
  EXPECT_FALSE(wrong->memberId);
  EXPECT_FALSE(wrong->name);
  EXPECT_FALSE(wrong->roleType);
  auto list = KPBaseModel::make<KLTMemberModel>(Json::array({json}));
  EXPECT_FALSE(list->memberId);
  EXPECT_EQ(list->jsonData(), Json::array({json}));
}

TEST(MemberEntityTest, ClassFormsAndBothNotificationForms) {
  // formatStudentUser and formatParentsUser work in place on one dictionary. Loading a reply makes
  // a parents list out of a single parent, and this form does not, so code that needs the list
  // cannot rely on it alone.
  Json student = {{"student_id", "s1"}, {"parent", parent("p1")}};
  KLTMemberEntity::formatStudentUser(student);
  EXPECT_EQ(student["oid"], "s1");
  EXPECT_FALSE(student.contains("parents"));  // the class form has no single-parent fallback
  Json parentDict = {{"parent_id", "p1"}};
  KLTMemberEntity::formatParentsUser(parentDict);
  EXPECT_EQ(parentDict["oid"], "p1");
  EXPECT_EQ(parentDict["parent_id"], "p1");

  std::vector<Json> seen;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      MemberUpdateNotification, [&](const foundation::Notification& n) { seen.push_back(n.userInfo); });
  // The two-argument form leaves KLTMemberEntityUpdateExt out; the three-argument form has the key
  // even for nullopt, with null. An absent member likewise becomes null data and not a missing
  // key.
  KLTMemberEntity::postMemberUpdateNotification(std::nullopt, KLTMemberUpdateTypeRemove);
  KLTMemberEntity::postMemberUpdateNotification(Json{{"oid", "p1"}}, KLTMemberUpdateTypeChange, std::nullopt);
  ASSERT_EQ(seen.size(), 2u);  // delivered before post returned
  EXPECT_EQ(seen[0], (Json{{"MemberEntityUpdateData", nullptr}, {"MemberEntityUpdateType", 1}}));
  EXPECT_EQ(seen[1], (Json{{"MemberEntityUpdateData", {{"oid", "p1"}}},
                           {"MemberEntityUpdateType", 2},
                           {"KLTMemberEntityUpdateExt", nullptr}}));
}

class MemberFacadeTest : public AppFixture {};

// Runs KLTMember against the fixture server twice, first with a good reply and then with an error
// on the same path. The container hands out one shared instance, so both loads go through the same
// object.
TEST_F(MemberFacadeTest, LoadingSendsOnlyTheClassIdAndErrorsPassThrough) {
  auto member = container->get<KLTMember>();
  EXPECT_EQ(member, container->get<KLTMember>());
  const auto path = pathOf("getPhoneBook", "KLTPhoneBookService");
  // The entity's own reply, with a single "parent" and a key no server sends.
  server.route("*", path, fixture::Reply::json(classReply()).breaksContract());
  auto outcome = rx::waitFor(member->loadClassMemberSignal(std::string("c1")));
  ASSERT_TRUE(outcome.completed);
  ASSERT_EQ(outcome.values.size(), 1u);
  EXPECT_EQ(outcome.values[0]->studentsCount(), 2u);
  EXPECT_FALSE(outcome.values[0]->isChanged.get());
  const auto& request = server.lastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.queryItem("clazz_id"), "c1");
  EXPECT_FALSE(request.queryItem("user_ids"));
  EXPECT_FALSE(request.queryItem("student_ids"));

  // Routing the path again replaces the first reply. The signal must end in an error with no value
  // before it, so a subscriber is not handed an empty entity for a failed load.
  server.route("*", path, fixture::Reply::json(Json{{"error", "班级不存在"}}, 400));
  auto failed = rx::waitFor(member->loadClassMemberSignal(std::string("c1")));
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.values.empty());
}

TEST_F(MemberFacadeTest, APupilWhoseOneParentComesAloneLoadsAsOneWhoseParentsComeListed) {
  auto member = container->get<KLTMember>();
  const auto path = pathOf("getPhoneBook", "KLTPhoneBookService");
  const Json listed = memberstest::bookStudent(
      "s1", "子涵", "王子涵", Json::array({memberstest::bookParent("p1", "妈妈", "13900000001", "王丽华")}));
  Json alone = listed;
  alone.erase("parents");
  alone["parent"] = listed["parents"][0];
  std::vector<Json> pupils;
  for (const Json& pupil : {listed, alone}) {
    // Both replies keep the server contract: the fixture server fails the test on one that does not.
    server.route("*", path, fixture::Reply::json(memberstest::wholeBook(Json::array(), Json::array({pupil}))));
    auto outcome = rx::waitFor(member->loadClassMemberSignal(std::string("c1")));
    ASSERT_TRUE(outcome.completed);
    ASSERT_EQ(outcome.values.size(), 1u);
    ASSERT_EQ(outcome.values[0]->studentsCount(), 1u);
    pupils.push_back(outcome.values[0]->students()[0]);
  }
  ASSERT_EQ(pupils[1]["parents"].size(), 1u);
  EXPECT_EQ(pupils[1]["parents"][0]["oid"], "p1");
  EXPECT_EQ(pupils[1]["parents"][0]["user_type"], 25);
  EXPECT_EQ(pupils[1]["parent"], alone["parent"]) << "kept as it came";
  // Once the extra parent key is taken out, the whole dictionaries must be equal, so a field
  // normalised differently on one of the two routes shows up here.
  pupils[1].erase("parent");
  EXPECT_EQ(pupils[1], pupils[0]);
}

}  // namespace memberentitytest
