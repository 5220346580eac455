// The phone-book operations of the contact screens against the seeded school: the shapes the screens read, the
// filters by id, one student, one parent, the notebook count, and the creator's edits and removals with their
// refusals.
#include <gtest/gtest.h>

#include "SandboxFixture.h"

namespace membersoperationstest {

using namespace sandboxtest;

const std::string kZihan = "5d0000000000000000000001";   // class A, two parents
const std::string kHaoran = "5d0000000000000000000003";  // class A, one parent
const std::string kMother = "5a0000000000000000000064";  // kParent
const std::string kFather = "5a0000000000000000000065";  // kParent2, a further parent of kZihan
const std::string kCreator = "5a0000000000000000000001";
const std::string kColleague = "5a0000000000000000000002";
// Class A's two children whom the class's phone book lists under one name, each with a parent of their own.
const std::string kKexin = "5d0000000000000000000009";
const std::string kYuyan = "5d000000000000000000000b";

class MembersOperationsTest : public SandboxFixture {
 protected:
  Json book(const std::string& session, Params extra = {}) {
    extra.emplace_back("clazz_id", kClassA);
    auto reply = api("GET", "getPhoneBook", extra, session);
    EXPECT_EQ(reply.status, 200) << reply.raw;
    return reply.body;
  }
  // A change by the class's creator, which must succeed.
  void change(const std::string& session, const char* method, const char* name, Params params) {
    params.emplace_back("clazz_id", kClassA);
    auto reply = api(method, name, params, session);
    EXPECT_EQ(reply.status, 200) << reply.raw;
  }
  static Json find(const Json& list, const char* key, const std::string& id) {
    for (const auto& entry : list)
      if (entry.value(key, "") == id) return entry;
    return Json();
  }
};

TEST_F(MembersOperationsTest, ThePhoneBookHasTheShapesTheScreensRead) {
  const auto teacher = sessionOf(kTeacher);
  const Json whole = book(teacher);
  EXPECT_EQ(whole["user"]["oid"], kCreator);
  EXPECT_EQ(whole["clazz_name"], "三年级二班");
  // The class's counts and creator flag, which the member list keeps beside its lists: two teachers and the
  // distinct parents of the class's children, the seeded further parent of 王子涵 included.
  EXPECT_EQ(whole["is_create"], true);
  EXPECT_EQ(whole["clazz_user_count"], 2 + 7);
  EXPECT_GT(whole.value("create_time", std::int64_t{0}), 0);
  ASSERT_EQ(whole["teachers"].size(), 2u);
  EXPECT_EQ(find(whole["teachers"], "oid", kColleague)["teacher_nick_name"], "建国");
  EXPECT_EQ(whole["students"].size(), 6u);
  // Two children share their name in the class, so that the screens' same-name warning has something to show.
  struct Named {
    std::string id;
    const char* primitive;
  };
  for (const auto& [id, primitive] : {Named{kKexin, "吴可馨"}, Named{kYuyan, "孙语嫣"}}) {
    SCOPED_TRACE(primitive);
    const Json child = find(whole["students"], "student_id", id);
    EXPECT_EQ(child["student_name"], "小雨");
    EXPECT_EQ(child["student_primitive_name"], primitive);
    EXPECT_EQ(child["parents"].size(), 1u);
  }
  const Json zihan = find(whole["students"], "student_id", kZihan);
  EXPECT_EQ(zihan["student_name"], "子涵");
  EXPECT_EQ(zihan["student_primitive_name"], "王子涵");
  ASSERT_EQ(zihan["parents"].size(), 2u);
  EXPECT_EQ(zihan["parents"][0]["user_id"], kMother);
  EXPECT_EQ(zihan["parents"][0]["phone"], kParent);
  EXPECT_EQ(zihan["parents"][1]["identity_name"], "爸爸");
  EXPECT_FALSE(whole.contains("parents"));

  // The screens' filters: a child's id as both lists, or a user's id.
  const Json child = book(teacher, {{"user_ids", kZihan}, {"student_ids", kZihan}});
  EXPECT_EQ(child["teachers"].size(), 0u);
  EXPECT_EQ(child["students"].size(), 1u);
  const Json author = book(teacher, {{"user_ids", kMother}});
  EXPECT_EQ(author["students"].size(), 0u);
  ASSERT_EQ(author["parents"].size(), 1u);
  EXPECT_EQ(author["parents"][0]["student_primitive_name"], "王子涵");

  auto students = api("GET", "getStudentPhoneBook", {{"clazz_id", kClassA}, {"student_ids", kZihan}}, teacher);
  ASSERT_EQ(students.body["students"].size(), 1u);
  auto parent = api("GET", "getParentPhoneBookWithStudent",
                    {{"clazz_id", kClassA}, {"student_id", kZihan}, {"parent_id", kFather}}, teacher);
  EXPECT_EQ(parent.body["parent_id"], kFather);
  // The parent screen tells by "user_id" whether the viewer is that parent (whose own number is not masked).
  EXPECT_EQ(parent.body["user_id"], kFather);
  EXPECT_EQ(parent.body["identity_name"], "爸爸");
  auto nobody = api("GET", "getParentPhoneBookWithStudent",
                    {{"clazz_id", kClassA}, {"student_id", kHaoran}, {"parent_id", kFather}}, teacher);
  EXPECT_EQ(nobody.body, Json::object());
  auto count = api("GET", "getStudentReviewInfo",
                   {{"clazz_id", kClassA}, {"student_id", kZihan}, {"fields", "review_book_number"}}, teacher);
  EXPECT_EQ(count.body["review_book_number"], 2);  // the seeded notebooks of the child
  // A parent of the class reads the phone book as well.
  EXPECT_EQ(book(sessionOf(kParent))["students"].size(), 6u);
}

TEST_F(MembersOperationsTest, RefusalsOfReadingAndChanging) {
  const auto parent = sessionOf(kParent);
  const auto outsider = sessionOf(kParent2);  // no child of their own in class A
  struct Case {
    const char* what;
    const char* method;
    const char* name;
    Params params;
    std::string session;
    int status;
  };
  const Case cases[] = {
      {"no session", "GET", "getPhoneBook", {{"clazz_id", kClassA}}, "", 401},
      {"not in the class", "GET", "getPhoneBook", {{"clazz_id", kClassA}}, outsider, 400},
      {"unknown class", "GET", "getPhoneBook", {{"clazz_id", "nope"}}, parent, 400},
      {"a parent removes",
       "DELETE",
       "removeMemberPhoneBook",
       {{"clazz_id", kClassA}, {"teacher_id", kColleague}},
       parent,
       400},
      {"a parent renames",
       "PUT",
       "updatePhone_book",
       {{"clazz_id", kClassA}, {"teacher_info[teacher_id]", kColleague}, {"teacher_info[teacher_nick_name]", "x"}},
       parent,
       400},
      {"wrong method", "GET", "removeMemberPhoneBook", {{"clazz_id", kClassA}}, parent, 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = api(c.method, c.name, c.params, c.session);
    EXPECT_EQ(reply.status, c.status) << reply.raw;
  }
  const auto teacher = sessionOf(kTeacher);
  EXPECT_EQ(api("DELETE", "removeMemberPhoneBook", {{"clazz_id", kClassA}, {"teacher_id", kCreator}}, teacher).status,
            400);
  EXPECT_EQ(api("DELETE", "removeMemberPhoneBook", {{"clazz_id", kClassA}}, teacher).status, 400);
  EXPECT_EQ(book(teacher)["teachers"].size(), 2u);
}

TEST_F(MembersOperationsTest, TheCreatorRenamesAndChangesRelations) {
  const auto teacher = sessionOf(kTeacher), mother = sessionOf(kParent);
  const auto ownWord = [&] { return api("GET", "getStudentsIdentify", {{"oid", kZihan}}, mother).body["identity_name"]; };
  const Json before = ownWord();
  auto put = [&](Params params) { change(teacher, "PUT", "updatePhone_book", std::move(params)); };
  put({{"teacher_info[teacher_id]", kColleague}, {"teacher_info[teacher_nick_name]", " 周周 "}});
  put({{"student_info[student_id]", kHaoran}, {"student_info[student_name]", "浩浩"}});
  put({{"student_info[student_id]", kZihan},
       {"student_info[student_name]", "王子涵"},
       {"student_info[parent_id]", kMother},
       {"student_info[identity_name]", "母亲"}});
  put({{"student_info[student_id]", kZihan},
       {"student_info[student_name]", "王子涵"},
       {"student_info[parent_id]", kFather},
       {"student_info[identity_name]", "父亲"}});
  const Json whole = book(teacher);
  EXPECT_EQ(find(whole["teachers"], "oid", kColleague)["teacher_nick_name"], " 周周 ");
  EXPECT_EQ(find(whole["students"], "student_id", kHaoran)["student_name"], "浩浩");
  const Json zihan = find(whole["students"], "student_id", kZihan);
  EXPECT_EQ(zihan["student_name"], "子涵");  // a relation change leaves the child's name alone
  EXPECT_EQ(zihan["parents"][0]["identity_name"], "母亲");
  EXPECT_EQ(zihan["parents"][1]["identity_name"], "父亲");
  // The words are this class's book's: the mother's own record of her child keeps hers.
  EXPECT_EQ(ownWord(), before);
  EXPECT_NE(before, "母亲");
}

TEST_F(MembersOperationsTest, TheCreatorRemovesTeachersParentsAndStudents) {
  const auto teacher = sessionOf(kTeacher);
  auto remove = [&](Params params) { change(teacher, "DELETE", "removeMemberPhoneBook", std::move(params)); };
  remove({{"teacher_id", kColleague}});
  // The parent who registered the child is not removed while the book gives it a further parent; the further
  // parent goes.
  EXPECT_EQ(api("DELETE", "removeMemberPhoneBook", {{"clazz_id", kClassA}, {"student_id", kZihan}, {"parent_id", kMother}},
                teacher).status,
            400);
  remove({{"student_id", kZihan}, {"parent_id", kFather}});
  Json zihan = find(book(teacher)["students"], "student_id", kZihan);
  ASSERT_EQ(zihan["parents"].size(), 1u);
  EXPECT_EQ(zihan["parents"][0]["user_id"], kMother);
  // A child's last parent takes the child along; a child can also be removed directly.
  remove({{"student_id", kZihan}, {"parent_id", kMother}});
  remove({{"student_id", kHaoran}});
  const Json whole = book(teacher);
  EXPECT_EQ(whole["teachers"].size(), 1u);
  EXPECT_EQ(whole["students"].size(), 4u);
  EXPECT_TRUE(find(whole["students"], "student_id", kZihan).is_null());
}

// The creator of a new class changes its own phone book only: a number added there as a further parent of a child
// who is in another class too never becomes the child's parent, nor reaches the other class.
TEST_F(MembersOperationsTest, AClassPhoneBookNeverTakesAChildFromItsParent) {
  const std::string kFiveThree = "5b0000000000000000000003";  // created by kTeacher2
  const std::string creator = sessionOf(kTeacher2), mother = sessionOf(kParent);
  ASSERT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kZihan}}, mother)
                .status,
            200);
  std::string requestId;
  for (const auto& [id, request] : inSandbox([&] { return server->store().all("join_requests"); }))
    if (request.value("student_id", "") == kZihan) requestId = id;
  ASSERT_EQ(api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kFiveThree}, {"oid", requestId}, {"is_ok", "1"}}, creator)
                .status,
            200);
  const std::string kNumber = "13712349999";
  ASSERT_EQ(api("PUT", "import_phone_book",
                {{"clazz_id", kFiveThree}, {"student_id", kZihan}, {"phone", kNumber}, {"identity_name", "爸爸"}}, creator)
                .status,
            200);
  const auto removeMother = api("DELETE", "removeMemberPhoneBook",
                                {{"clazz_id", kFiveThree}, {"student_id", kZihan}, {"parent_id", kMother}}, creator);
  EXPECT_EQ(removeMother.status, 400) << removeMother.raw;

  const std::string stranger = sessionOf(kNumber);
  EXPECT_EQ(api("GET", "getStudentsIdentify", {{"oid", kZihan}}, mother).status, 200);
  EXPECT_EQ(api("GET", "getStudentsIdentify", {{"oid", kZihan}}, stranger).status, 403);
  EXPECT_EQ(api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, stranger).body["messages"], Json::array());
  EXPECT_EQ(api("DELETE", "exitClass", {{"oid", kClassA}, {"student_id", kZihan}}, stranger).status, 403);
  const Json zihan = *inSandbox([&] { return server->store().get("students", kZihan); });
  EXPECT_EQ(zihan["parent_id"], kMother);
  EXPECT_EQ(zihan["clazz_ids"], Json::array({kClassA, kFiveThree}));
  // The number the class added can be taken away again.
  const auto added = find(api("GET", "getPhoneBook", {{"clazz_id", kFiveThree}}, creator).body["students"], "student_id",
                          kZihan)["parents"][1];
  EXPECT_EQ(api("DELETE", "removeMemberPhoneBook",
                {{"clazz_id", kFiveThree}, {"student_id", kZihan}, {"parent_id", added.value("user_id", "")}}, creator)
                .status,
            200);
}

// A teacher or a child's parent whom the phone book makes a member finds the class's latest messages waiting, as an
// accepted applicant does; one who was a member already is not sent them again.
TEST_F(MembersOperationsTest, MembersAddedByPhoneFindTheLatestMessagesWaiting) {
  const std::string teacher = sessionOf(kTeacher);
  const auto waiting = [&](const std::string& phone) {
    std::vector<std::string> messageIds;
    for (const auto& [id, user] : inSandbox([&] { return server->store().all("users"); })) {
      if (user.value("phone", "") != phone) continue;
      for (const auto& entry : inSandbox([&, id = id] { return server->store().pendingOutbox(id); })) {
        if (entry.mainType != 30 || entry.serviceType != 1 || entry.groupId != kClassA) continue;
        messageIds.push_back(Json::parse(entry.body)["n_data"]["message_id"]);
      }
    }
    return messageIds;
  };
  std::vector<std::string> latest;
  const Json page = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, teacher).body["messages"];
  for (auto m = page.rbegin(); m != page.rend(); ++m) latest.push_back((*m)["oid"]);
  ASSERT_EQ(latest.size(), sandbox::SchoolService::kOfflineBacklog);
  const std::size_t alreadyWaiting = waiting(kParent).size();

  struct Case {
    const char* name;
    Params params;
    std::string phone;
    bool newMember;
  } cases[] = {
      {"a teacher", {{"create_type", "teacher"}, {"phone", "13712340000"}, {"name", "赵老师"}}, "13712340000", true},
      {"a child with a new parent",
       {{"create_type", "student"}, {"phone", "13712341111"}, {"name", "赵小明"}, {"identity_name", "爸爸"}},
       "13712341111", true},
      {"a child of a member",
       {{"create_type", "student"}, {"phone", kParent}, {"name", "王小宝"}, {"identity_name", "妈妈"}}, kParent, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.params.emplace_back("clazz_id", kClassA);
    const auto added = api("POST", "addPhoneBookUser", c.params, teacher);
    ASSERT_EQ(added.status, 200) << added.raw;
    if (c.newMember) {
      EXPECT_EQ(waiting(c.phone), latest);
    } else {
      EXPECT_EQ(waiting(c.phone).size(), alreadyWaiting);
    }
  }
}

TEST_F(MembersOperationsTest, TheCreatorAddsTeachersAndChildrenByPhone) {
  const auto teacher = sessionOf(kTeacher);
  auto add = [&](Params params) {
    params.emplace_back("clazz_id", kClassA);
    return api("POST", "addPhoneBookUser", params, teacher);
  };
  // A teacher by a new number: an account that is not signed up yet.
  auto colleague = add({{"create_type", "teacher"}, {"phone", "13712340000"}, {"name", "赵老师"}});
  ASSERT_EQ(colleague.status, 200) << colleague.raw;
  EXPECT_EQ(colleague.body["name"], "赵老师");
  EXPECT_EQ(colleague.body["user_status"], 41);
  EXPECT_EQ(add({{"create_type", "teacher"}, {"phone", "13712340000"}, {"name", "赵老师"}}).status, 400);
  EXPECT_EQ(add({{"create_type", "teacher"}, {"phone", "1371234"}, {"name", "赵老师"}}).status, 400);

  // A child whose name the class knows is offered first, with the known children's parents' numbers.
  const Params child{{"create_type", "student"}, {"phone", "13712341111"}, {"name", "张浩然"},
                     {"identity_name", "爸爸"}, {"is_must_join", "0"}};
  auto offered = add(child);
  ASSERT_EQ(offered.status, 602) << offered.raw;
  ASSERT_EQ(offered.body["users"].size(), 1u);
  EXPECT_EQ(offered.body["users"][0]["student_id"], kHaoran);
  EXPECT_FALSE(offered.body["users"][0]["phone"].get<std::string>().empty());
  Params anyway = child;
  anyway[4].second = "1";
  auto created = add(anyway);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["student_name"], "张浩然");
  ASSERT_EQ(created.body["parents"].size(), 1u);
  EXPECT_EQ(created.body["parents"][0]["phone"], "13712341111");

  // Or the number becomes a parent of the known child.
  auto linked = api("PUT", "import_phone_book",
                    {{"clazz_id", kClassA}, {"student_id", kHaoran}, {"phone", "13712342222"}, {"identity_name", "妈妈"}},
                    teacher);
  ASSERT_EQ(linked.status, 200) << linked.raw;
  EXPECT_EQ(linked.body["student_id"], kHaoran);
  // The reply names the added parent alone, the one the member list adds to the child.
  ASSERT_EQ(linked.body["parents"].size(), 1u);
  EXPECT_EQ(linked.body["parents"][0]["phone"], "13712342222");
  EXPECT_EQ(linked.body["parents"][0]["identity_name"], "妈妈");
  const Json whole = book(teacher);
  EXPECT_EQ(whole["teachers"].size(), 3u);
  EXPECT_EQ(whole["students"].size(), 7u);
  const Json haoran = find(whole["students"], "student_id", kHaoran);
  ASSERT_EQ(haoran["parents"].size(), 2u);
  EXPECT_EQ(haoran["parents"][1]["identity_name"], "妈妈");
  EXPECT_EQ(api("PUT", "import_phone_book",
                {{"clazz_id", kClassA}, {"student_id", kHaoran}, {"phone", "13712342222"}, {"identity_name", "妈妈"}},
                teacher)
                .status,
            400);
  // Only the creator adds.
  EXPECT_EQ(api("POST", "addPhoneBookUser",
                {{"clazz_id", kClassA}, {"create_type", "teacher"}, {"phone", "13712343333"}, {"name", "钱"}},
                sessionOf(kParent))
                .status,
            400);
}

}  // namespace membersoperationstest
