// The class join screens' operations over HTTP: finding classes by number or teacher phone with the asker's
// status, the class card's info, join requests of a teacher and for children (then waiting), the children's
// statuses, and creating a child (602 with the class's children of that name, unless told to create anyway) or
// binding to one of them; the school and class searches, creating (with a new school for a typed name), renaming,
// dismissing and leaving a class.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace classesoperationstest {

using ClassesOperationsTest = SandboxFixture;

// Serves the cases that need a class which neither kTeacher nor kChild belongs to: both read
// status 2 there until they ask to join.
const std::string kFiveThree = "5b0000000000000000000003";   // 五年级三班, number 500301, only kTeacher2 teaches

// Returns the statuses in the reply's order. A class without "join_status" reads as 0, a value
// that none of the expected lists holds, so a missing field fails the comparison. In these tests 2
// stands for not a member, 4 for a member and 6 for a request that waits.
std::vector<std::int64_t> statuses(const Json& classes) {
  std::vector<std::int64_t> out;
  for (const auto& c : classes) out.push_back(c.value("join_status", 0));
  return out;
}

// The status belongs to the asker, not to the class: the same search gives different lists for
// different sessions, which is why each case names its session as well as its number.
TEST_F(ClassesOperationsTest, ClassesAreFoundByNumberOrTeacherPhoneWithTheAskersStatus) {
  const std::string teacher = sessionOf(kTeacher), teacher2 = sessionOf(kTeacher2);
  struct Case {
    const char* name;
    // Holds a class number or a teacher's phone; findClass takes both in the same parameter. A
    // phone finds the classes its owner teaches: for kTeacher2 these are three, of which kTeacher
    // shares the first two, hence {4, 4, 2} for kTeacher and {4, 4, 4} for kTeacher2.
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
  // The asker is kTeacher2, yet "user" names the other teacher: it is the class's creator, not the
  // session's user.
  EXPECT_EQ(info.body["user"]["name"], "林晓雯");
  EXPECT_EQ(info.body["teacher_count"], 2);
  EXPECT_EQ(info.body["parent_count"], 7);
  EXPECT_EQ(info.body["student_count"], 7);
  EXPECT_GT(info.body["create_time"].get<std::int64_t>(), 0);
  EXPECT_EQ(api("GET", "getClassInfo", {{"oid", "nothing"}}, teacher).status, 404);
}

// Follows a request from status 2 to status 6, first for a teacher and then for a child. Nobody
// answers the requests here, so neither becomes 4.
TEST_F(ClassesOperationsTest, JoinRequestsWaitForTheClass) {
  const std::string teacher = sessionOf(kTeacher), parent = sessionOf(kParent);
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "75"}}, teacher).status, 200);
  EXPECT_EQ(statuses(api("GET", "findClass", {{"number", "500301"}}, teacher).body["clazzs"]),
            std::vector<std::int64_t>{6});
  // A second request while the first still waits is refused, so one applicant cannot pile up
  // requests for the same class.
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "75"}}, teacher).status, 403);

  auto before = api("GET", "get_class_student_status", {{"oid", kFiveThree}, {"student_ids", kChild}}, parent);
  ASSERT_EQ(before.status, 200) << before.raw;
  EXPECT_EQ(before.body["students"][0]["student_status"], 2);
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kChild}}, parent)
                .status,
            200);
  auto after = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kChild}}, parent);
  ASSERT_EQ(after.status, 200) << after.raw;
  // Status is kept for each class separately: the child stays a member (4) of kClassA while the
  // request for the other class waits (6).
  EXPECT_EQ(after.body["students"][0]["student_status"], 4);
  auto waiting = api("GET", "get_class_student_status", {{"oid", kFiveThree}, {"student_ids", kChild}}, parent);
  EXPECT_EQ(waiting.body["students"][0]["student_status"], 6);
  // Someone else's child, or no child at all, is refused.
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kOtherChild}},
                parent).status,
            403);
  // A parent's request has to name a child. Leaving out "student_ids" is a malformed request
  // (400), whereas naming another family's child is a forbidden one (403).
  EXPECT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}}, parent).status, 400);
}

// The connection is opened before the parent asks, so the notice has to arrive as a live push. The
// pushed body then supplies the ids with which the teacher finds the notice in the poll and
// answers the request.
TEST_F(ClassesOperationsTest, TheClasssTeachersHearOfAJoinRequestAtOnceAndCanAnswerIt) {
  const Json teacher = signIn(kTeacher2);  // the only teacher of 五年级三班
  auto client = connect(teacher["session_id"]);
  // The arguments are a packet's main type and service type. Waiting for the 1/0 packet makes sure
  // the connection is answering before the request is sent.
  ASSERT_NE(client->waitFor(1, 0), nullptr);
  const std::string parent = sessionOf(kParent);
  ASSERT_EQ(api("POST", "joinClass", {{"clazz_id", kFiveThree}, {"user_type", "25"}, {"student_ids", kChild}}, parent)
                .status,
            200);

  // Pushed to the open connection as a join-request notice naming the request.
  const auto* pushed = client->waitFor(20, 10);
  // An ASSERT, because the next lines dereference the pointer, which is null when no such packet
  // came.
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->header.toId, teacher["oid"]);
  const Json body = Json::parse(wire::textOf(pushed->body));
  EXPECT_EQ(body["version"], "1.0.0");
  EXPECT_EQ(body["n_type"], 2010);
  EXPECT_EQ(body["n_text"], "王丽华申请让孩子王子涵加入五年级三班");
  EXPECT_EQ(body["n_data"]["clazz_id"], kFiveThree);
  // The notice calls the request "apply_id", while acceptOrRefuseJoinClass takes the same value as
  // "oid".
  const std::string requestId = body["n_data"].value("apply_id", "");
  ASSERT_FALSE(requestId.empty());

  // The same notice is listed by the notice poll, open until the teacher answers the request.
  auto listed = [&] {
    // Polls again on every call, so the checks before and after the answer each see the current
    // notice. The pushed body and the listed notice share their "oid", which is what ties them
    // together.
    const auto notices = api("GET", "get_system_notices", {}, teacher["session_id"]);
    for (const auto& n : notices.body["system_notices"])
      if (n.value("oid", "") == body.value("oid", "")) return n;
    return Json();
  };
  // Waiting: no "is_deal" at all, so a device's own handling of it is never undone by the poll.
  EXPECT_FALSE(listed().contains("is_deal")) << listed();
  EXPECT_EQ(api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kFiveThree}, {"oid", requestId}, {"is_ok", "1"}},
                teacher["session_id"])
                .status,
            200);
  // The default of -1 keeps a missing "is_deal" apart from the 1 that an answered request must
  // show.
  EXPECT_EQ(listed().value("is_deal", -1), 1);
  // Pushed once.
  EXPECT_EQ(client->count(20, 10), 1u);
}

// The order of the phones matters. kTeacher goes first and answers both waiting requests, which
// also settles the other teacher's notices of them, so kTeacher2 finds none left to answer.
TEST_F(ClassesOperationsTest, EverySeededJoinRequestCanBeAnswered) {
  for (const auto& phone : {kTeacher, kTeacher2}) {
    SCOPED_TRACE(phone);
    const std::string session = sessionOf(phone);
    std::size_t answered = 0;
    // A copy taken before any answer is given: the loop walks this list while its own requests
    // change the notices on the server.
    const Json notices = api("GET", "get_system_notices", {}, session).body["system_notices"];
    for (const auto& notice : notices) {
      // Passes over notices of other kinds and join requests already settled, since only a notice
      // without "is_deal" still waits for an answer.
      if (notice.value("n_type", 0) != 2010 || notice.contains("is_deal")) continue;
      SCOPED_TRACE(notice.value("n_text", ""));
      const Json data = notice.value("n_data", Json::object());
      ASSERT_TRUE(data.contains("apply_id") && data.contains("clazz_id")) << notice;
      auto answer = api("PUT", "acceptOrRefuseJoinClass",
                        {{"clazz_id", data["clazz_id"]}, {"oid", data["apply_id"]}, {"is_ok", "0"}}, session);
      // The seeded notice and the seeded request are separate records. A 200 shows that the ids in
      // the notice lead to a request this teacher may still answer.
      EXPECT_EQ(answer.status, 200) << answer.raw;
      ++answered;
    }
    // 林晓雯 answers the two requests; the other teacher's notices of them were settled meanwhile.
    EXPECT_EQ(answered, phone == kTeacher ? 2u : 0u);
  }
}

// Each change of membership tells whom it concerns, with a notice of its kind that the notice poll lists (waiting:
// no "is_deal") and that is pushed to them at once. The cases run in order on one school.
TEST_F(ClassesOperationsTest, EveryMembershipChangeTellsWhomItConcerns) {
  // Phones of accounts that the fixture has no constant for: a teacher and two parents, who hear
  // of the changes or, in the teacher's case, also act in one.
  const std::string heJing = "13800000003", zhengXiaoyan = "13900000013", zhangHaiyan = "13900000003";
  struct Case {
    const char* name;
    std::string actor, method, operation;  // the phone that acts, and what it sends
    Params params;
    std::string hearer;  // the phone that hears of it
    // The kind depends on the event and on who hears of it. Being removed is 2001 for a teacher
    // and for a child's parent alike, with a different text, while leaving is 2000 for a teacher
    // and 2005 for a child taken out by a parent.
    int type;
    std::string text, classId;
    // The role in which the hearer is told, not the actor's: 25 for a parent, 75 for a teacher.
    // When kParent takes a child out, kTeacher hears of it with 75; when kTeacher refuses a
    // request, kParent2 hears of it with 25.
    std::int64_t role;
  };
  // Later cases build on earlier ones. The teacher who leaves kClassA can do so only because the
  // case before added them, and kChild must still be in the class when the parent takes the child
  // out. Moving or dropping a case can therefore break the ones after it.
  const Case cases[] = {
      {"a request accepted", kTeacher, "PUT", "acceptOrRefuseJoinClass",
       {{"clazz_id", kClassA}, {"oid", "6200000000000000000000d1"}, {"is_ok", "1"}}, zhengXiaoyan, 2012,
       "林晓雯同意了郑一鸣加入三年级二班", kClassA, 25},
      {"a request refused", kTeacher, "PUT", "acceptOrRefuseJoinClass",
       {{"clazz_id", kClassA}, {"oid", "6200000000000000000000c1"}, {"is_ok", "0"}}, kParent2, 2011,
       "林晓雯拒绝了李欣怡加入三年级二班的申请", kClassA, 25},
      {"a teacher removed", kTeacher, "DELETE", "removeMemberPhoneBook",
       {{"clazz_id", kClassA}, {"teacher_id", "5a0000000000000000000002"}}, kTeacher2, 2001,
       "你被林晓雯移出了班级三年级二班", kClassA, 75},
      {"a child removed", kTeacher, "DELETE", "removeMemberPhoneBook",
       {{"clazz_id", kClassA}, {"student_id", "5d0000000000000000000003"}}, zhangHaiyan, 2001,
       "张浩然被林晓雯移出了班级三年级二班", kClassA, 25},
      {"a teacher added", kTeacher, "POST", "addPhoneBookUser",
       {{"clazz_id", kClassA}, {"create_type", "teacher"}, {"phone", heJing}, {"name", "何静"}}, heJing, 2020,
       "林晓雯把你加入了班级三年级二班", kClassA, 75},
      {"a teacher left", heJing, "DELETE", "exitClass", {{"oid", kClassA}}, kTeacher, 2000, "何静老师退出了班级三年级二班",
       kClassA, 75},
      {"a child taken out", kParent, "DELETE", "exitClass", {{"oid", kClassA}, {"student_id", kChild}}, kTeacher, 2005,
       "王丽华让孩子王子涵退出了班级三年级二班", kClassA, 75},
      {"a class dismissed", kTeacher, "DELETE", "dismissClass", {{"oid", kClassB}}, kParent2, 2002,
       "林晓雯解散了班级四年级一班", kClassB, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = api(c.method, c.operation, c.params, sessionOf(c.actor));
    ASSERT_EQ(done.status, 200) << done.raw;
    const Json notices = api("GET", "get_system_notices", {}, sessionOf(c.hearer)).body["system_notices"];
    ASSERT_FALSE(notices.empty());
    // The poll lists the newest notice first, so each change must have put its own notice on top
    // of those left by the earlier cases.
    const Json& newest = notices[0];
    EXPECT_EQ(newest.value("n_type", 0), c.type) << newest;
    EXPECT_EQ(newest.value("n_text", ""), c.text);
    EXPECT_EQ(newest["n_data"].value("clazz_id", ""), c.classId);
    EXPECT_EQ(newest.value("n_utype", 0), c.role);
    EXPECT_FALSE(newest.contains("is_deal"));
  }
  // The dismissed class's other teacher hears of it too; its creator does not.
  auto newestType = [&](const std::string& phone) {
    return api("GET", "get_system_notices", {}, sessionOf(phone)).body["system_notices"][0].value("n_type", 0);
  };
  // kTeacher2 was removed from kClassA in the third case but still teaches kClassB, so its
  // dismissal reaches them.
  EXPECT_EQ(newestType(kTeacher2), 2002);
  EXPECT_NE(newestType(kTeacher), 2002);
}

// Checks what an accepted applicant receives on an open connection: first the notice of the
// answer, then the backlog of class messages. The message page fetched over HTTP serves as the
// yardstick for the pushed events.
TEST_F(ClassesOperationsTest, TheApplicantHearsOfTheAnswerAtOnce) {
  const Json applicant = signIn("13900000013");  // 郑晓燕, whose request for 郑一鸣 waits in 三年级二班
  auto client = connect(applicant["session_id"]);
  ASSERT_NE(client->waitFor(1, 0), nullptr);
  ASSERT_EQ(api("PUT", "acceptOrRefuseJoinClass",
                {{"clazz_id", kClassA}, {"oid", "6200000000000000000000d1"}, {"is_ok", "1"}}, sessionOf(kTeacher))
                .status,
            200);
  const auto* pushed = client->waitFor(20, 12);
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->header.toId, applicant["oid"]);
  const Json body = Json::parse(wire::textOf(pushed->body));
  EXPECT_EQ(body["version"], "1.0.0");
  EXPECT_EQ(body["n_text"], "林晓雯同意了郑一鸣加入三年级二班");
  // New to the class, she is pushed the events of its latest messages, oldest first, as a member's new device finds
  // them waiting: her app shows the class with them, without asking for a page.
  auto page = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, applicant["session_id"]).body["messages"];
  // One page must be as long as the backlog pushed to a new member; otherwise the two lists could
  // not be compared in full.
  ASSERT_EQ(page.size(), sandbox::SchoolService::kOfflineBacklog);
  std::vector<std::string> latest;
  // The page runs from newest to oldest and the push from oldest to newest, so the page is read
  // backwards: m3, m2, m1 becomes m1, m2, m3.
  for (auto m = page.rbegin(); m != page.rend(); ++m) latest.push_back((*m)["oid"]);
  // The events arrive over the connection after the notice, so they are waited for. With "at
  // least", a surplus event ends the wait too and is then caught by the comparison of the lists.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return client->count(30, 1) >= latest.size(); }));
  std::vector<std::string> delivered;
  for (const auto& p : client->received) {
    // Leaves out other kinds of packet, such as the notice itself, and packets of the same type
    // that carry kMetaSendAck, so that only message events are collected.
    if (p.header.mainType != 30 || p.header.serviceType != 1 || p.header.has(wire::kMetaSendAck)) continue;
    const Json event = Json::parse(wire::textOf(p.body));
    EXPECT_EQ(event["to_id"], applicant["oid"]);
    EXPECT_EQ(event["n_utype"], 25);
    EXPECT_EQ(p.header.groupId, kClassA);
    delivered.push_back(event["n_data"]["message_id"]);
  }
  // Comparing whole vectors checks order and number at once: a missing, repeated or misplaced
  // event fails.
  EXPECT_EQ(delivered, latest);
  // The child is in the class now, and on the parent's list of children with it.
  const Json children = api("GET", "getStudentNum", {{"user_type", "25"}}, applicant["session_id"]).body["students"];
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(children[0]["clazzs"].size(), 1u);
  EXPECT_EQ(children[0]["clazzs"][0]["oid"], kClassA);
  EXPECT_EQ(children[0]["clazzs"][0]["join_status"], 4);
}

// The counterpart of the backlog test above: the backlog is for someone new to the class, not for
// a member who brings in a second child.
TEST_F(ClassesOperationsTest, AParentAlreadyInTheClassIsNotSentItsMessagesAgain) {
  // 王丽华 is in 四年级一班 with one child and asks for the other to join it too.
  const Json parent = signIn(kParent);
  const std::string parentId = parent["oid"];
  // No connection is opened for this parent, so events addressed to them stay in the outbox, where
  // they can be counted. Main type 30 with the class as group selects its message events; the
  // notice of the answer has main type 20 and does not count. Each comparison adds 0 or 1.
  const auto classMessagesWaiting = [&] {
    std::size_t n = 0;
    for (const auto& entry : inSandbox([&] { return server->store().pendingOutbox(parentId); }))
      n += entry.mainType == 30 && entry.groupId == kClassB;
    return n;
  };
  ASSERT_EQ(api("POST", "joinClass", {{"clazz_id", kClassB}, {"user_type", "25"}, {"student_ids", kChild}},
                parent["session_id"])
                .status,
            200);
  const auto notices = api("GET", "get_system_notices", {}, sessionOf(kTeacher)).body["system_notices"];
  ASSERT_FALSE(notices.empty());
  // The request made just above is the teacher's newest notice, hence index 0.
  const std::string requestId = notices[0]["n_data"].value("apply_id", "");
  ASSERT_FALSE(requestId.empty()) << notices[0];
  // Taken after the request and before the answer, so that a difference can only come from
  // accepting the child.
  const std::size_t before = classMessagesWaiting();
  ASSERT_EQ(api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassB}, {"oid", requestId}, {"is_ok", "1"}},
                sessionOf(kTeacher))
                .status,
            200);
  // Whatever the answer queues is queued before it is given.
  EXPECT_EQ(classMessagesWaiting(), before);
}

// Looking a class up to join it shows its name, counts and creator; the members' numbers and their children's names
// stay with the class's members.
TEST_F(ClassesOperationsTest, AClassLookedUpByANonMemberShowsNoMembersNumbersOrChildren) {
  const std::string stranger = sessionOf("13900000014");  // 钱伟, whose child is in no class
  const struct {
    const char* name;
    std::string op;
    Params params;
  } lookups[] = {
      {"by number", "findClass", {{"number", "300201"}}},
      {"by its teacher's phone", "findClass", {{"number", kTeacher}}},
      {"the class info", "getClassInfo", {{"oid", kClassA}}},
      {"a school's classes", "searchClazzsV3", {{"school_id", "5c0000000000000000000001"}}},
      {"the older search", "searchClazzs", {{"school_id", "5c0000000000000000000001"}}},
  };
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    const auto answer = api("GET", lookup.op, lookup.params, stranger);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    // The searches answer with a list under "clazzs", while getClassInfo answers with the class
    // itself. Wrapping the single record in an array lets one loop check both shapes.
    const Json records = answer.body.contains("clazzs") ? answer.body["clazzs"] : Json::array({answer.body});
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
      EXPECT_FALSE(record.contains("teachers")) << record;
      EXPECT_FALSE(record.contains("parents")) << record;
      // The asker belongs to no class, so every record must say 2, including each of those a
      // school search returns.
      EXPECT_EQ(record["join_status"], 2);
      EXPECT_FALSE(record["clazz_name"].get<std::string>().empty());
      EXPECT_GT(record["clazz_user_count"].get<std::int64_t>(), 0);
    }
  }
  // A member sees them.
  const auto member = api("GET", "getClassInfo", {{"oid", kClassA}}, sessionOf(kParent));
  ASSERT_EQ(member.status, 200) << member.raw;
  // Shows that the lists do exist for a member. Without this, the checks above would also pass if
  // the server had stopped sending them to anyone.
  EXPECT_EQ(member.body["teachers"].size(), 2u);
  EXPECT_EQ(member.body["parents"].size(), 6u);
  EXPECT_EQ(member.body["teachers"][0]["phone"], kTeacher);
  // A child of a known name is offered to a non-member with the parents' numbers masked.
  auto offered = api("POST", "createStudentV3", {{"name", "王子涵"}, {"identity_name", "爸爸"}, {"clazz_id", kClassA}},
                     stranger);
  ASSERT_EQ(offered.status, 602) << offered.raw;
  ASSERT_EQ(offered.body["users"].size(), 1u);
  EXPECT_EQ(offered.body["users"][0]["student_id"], kChild);
  // Masking keeps the first three and the last four of the eleven digits. A member of the class
  // gets the full number in the same kind of offer, as the test of a child's known name shows.
  EXPECT_EQ(offered.body["users"][0]["phone"], "139****0001");
}

// A join request from an account that has no name yet names the applicant by their masked number.
TEST_F(ClassesOperationsTest, ANamelessApplicantIsNamedByTheMaskedNumber) {
  struct Case {
    const char* name;
    std::string phone, role, child, text;
  } cases[] = {
      {"a parent for a child", "13712341234", "25", "钱小明", "137****1234申请让孩子钱小明加入三年级二班"},
      {"a teacher", "13712344321", "75", "", "137****4321申请加入三年级二班"},
  };
  const std::string teacher = sessionOf(kTeacher);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json account = signIn(c.phone);
    // The case rests on the account having no name, so this is asserted before anything else is
    // done with it.
    ASSERT_EQ(account["name"], "");
    const std::string session = account["session_id"];
    ASSERT_EQ(api("PUT", "chooseRole", {{"user_type", c.role}}, session).status, 200);
    Params join{{"clazz_id", kClassA}, {"user_type", c.role}};
    if (!c.child.empty()) {
      // Without a "clazz_id" there is no class in which to look for children of that name, so the
      // child is created at once and its id can go into the join request. The teacher's case has
      // no child and sends none.
      auto created = api("POST", "createStudentV3", {{"name", c.child}, {"identity_name", "妈妈"}}, session);
      ASSERT_EQ(created.status, 200) << created.raw;
      join.emplace_back("student_ids", created.body["students"][0]["oid"].get<std::string>());
    }
    ASSERT_EQ(api("POST", "joinClass", join, session).status, 200);
    const Json notices = api("GET", "get_system_notices", {}, teacher).body["system_notices"];
    ASSERT_FALSE(notices.empty());
    // The number stands where the name would: 13712341234 becomes 137****1234. Both cases run on
    // one school, and the second finds its notice on top of the first.
    EXPECT_EQ(notices[0]["n_text"], c.text);
  }
}

// Goes through the ways on from a name the class already knows: the offer (602), creating a
// separate child anyway, and binding to the child that was offered.
TEST_F(ClassesOperationsTest, AChildOfAKnownNameIsOfferedThenCreatedOrBound) {
  const std::string parent = sessionOf(kParent);
  // "is_must_create" has to stay the fourth entry, because the copy below changes it by its
  // position.
  const Params form{{"name", "李欣怡"}, {"identity_name", "妈妈"}, {"clazz_id", kClassB}, {"is_must_create", "0"}};
  auto offered = api("POST", "createStudentV3", form, parent);
  ASSERT_EQ(offered.status, 602) << offered.raw;
  ASSERT_EQ(offered.body["users"].size(), 1u);
  EXPECT_EQ(offered.body["users"][0]["student_id"], kOtherChild);
  EXPECT_EQ(offered.body["users"][0]["student_name"], "李欣怡");
  // Given in full because the asker already has a child in kClassB; someone outside the class gets
  // it masked.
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
  // The id is taken from the reply rather than assumed to be that of the child who was named.
  const std::string boundId = bound.body["students"][0]["oid"];
  auto status = api("GET", "get_class_student_status", {{"oid", kClassB}, {"student_ids", boundId}}, parent);
  // Binding to a child of the class does not make the parent's child a member. It leaves a request
  // that waits (6), as joinClass does.
  EXPECT_EQ(status.body["students"][0]["student_status"], 6);
  // A child who is not in the class cannot be bound through it.
  EXPECT_EQ(api("POST", "bindStudent", {{"student_id", kChild}, {"identity_name", "妈妈"}, {"clazz_id", kClassB}},
                parent).status,
            403);
}


TEST_F(ClassesOperationsTest, SchoolsAreFoundByNameAndPlaceAndTheirClassesByNameAndYear) {
  const std::string teacher = sessionOf(kTeacher);
  struct Case {
    const char* name;
    Params params;
    // Compared as a vector, so the order of the schools counts too. The empty list of the last
    // case shows that a page past the end is a 200 without schools, not an error.
    std::vector<std::string> schools;
  };
  const Case cases[] = {
      {"name only", {{"school_name", "实验"}, {"page", "1"}}, {"青石路实验小学", "深圳实验学校", "成都七中实验学校", "广州实验中学"}},
      {"in Shenzhen", {{"school_name", "实验"}, {"province", "广东"}, {"city", "深圳"}, {"page", "1"}},
       {"青石路实验小学", "深圳实验学校"}},
      {"empty place", {{"school_name", "七中"}, {"province", ""}, {"city", ""}, {"page", "1"}}, {"成都七中实验学校"}},
      {"second page", {{"school_name", "实验"}, {"page", "2"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = api("GET", "getSchools", c.params, teacher);
    ASSERT_EQ(found.status, 200) << found.raw;
    std::vector<std::string> names;
    for (const auto& school : found.body["schools"]) names.push_back(school.value("name", ""));
    EXPECT_EQ(names, c.schools);
  }
  auto first = api("GET", "getSchools", {{"school_name", "青石路"}}, teacher).body["schools"][0];
  EXPECT_EQ(first["oid"], "5c0000000000000000000001");
  // The same three classes that the search for "年级" finds next.
  EXPECT_EQ(first["clazz_count"], 3);

  auto classes = api("GET", "searchClazzsV3",
                     {{"school_id", "5c0000000000000000000001"}, {"clazz_name", "年级"}, {"page", "1"}}, teacher);
  ASSERT_EQ(classes.status, 200) << classes.raw;
  EXPECT_EQ(classes.body["clazzs"].size(), 3u);
  auto ofYear = api("GET", "searchClazzsV3",
                    {{"school_id", "5c0000000000000000000001"}, {"join_year", "2021"}, {"clazz_name", ""}}, teacher);
  // An empty "clazz_name" does not filter, so the year alone narrows the school's three classes to
  // one.
  ASSERT_EQ(ofYear.body["clazzs"].size(), 1u);
  EXPECT_EQ(ofYear.body["clazzs"][0]["oid"], kFiveThree);
  EXPECT_EQ(ofYear.body["clazzs"][0]["join_status"], 2);
  EXPECT_GT(ofYear.body["clazzs"][0]["clazz_user_count"].get<int>(), 0);
  auto older = api("GET", "searchClazzs", {{"school_name", "青石路实验小学"}, {"clazz_name", "五年级"}}, teacher);
  ASSERT_EQ(older.body["clazzs"].size(), 1u);
  // The older operation finds the school by its name instead of its id, and repeats the member
  // count under a second key that must agree with the first.
  EXPECT_EQ(older.body["clazzs"][0]["people_number"], older.body["clazzs"][0]["clazz_user_count"]);
}

// Takes one class through its whole life, with each step that others may not take tried by them
// too. The refused dismissal has to come before the allowed one, after which the class is gone.
TEST_F(ClassesOperationsTest, ATeacherCreatesRenamesAndDismissesAClass) {
  const std::string teacher = sessionOf(kTeacher2), other = sessionOf(kTeacher), parent = sessionOf(kParent);
  auto created = api("POST", "createClassV3",
                     {{"school_name", "白云山小学"}, {"clazz_name", "一年级(1)班"}, {"join_year", "2025"},
                      {"create_province", "广东省"}, {"create_city", "广州市"}},
                     teacher);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["is_create"], true);
  EXPECT_EQ(created.body["school_name"], "白云山小学");
  const std::string classId = created.body["oid"];
  // The typed school is a school now, at the stripped place.
  auto school = api("GET", "getSchools", {{"school_name", "白云山"}, {"province", "广东"}, {"city", "广州"}}, teacher);
  ASSERT_EQ(school.body["schools"].size(), 1u);
  // The one class is the one just created, so the new school and the class are linked.
  EXPECT_EQ(school.body["schools"][0]["clazz_count"], 1);
  auto mine = api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, teacher).body["clazzs"];
  // The teacher has other classes already, so the new one is looked for by its id rather than
  // expected at a fixed place.
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [&](const Json& c) { return c["oid"] == classId; }));
  EXPECT_EQ(api("POST", "createClassV3", {{"school_name", "x"}, {"clazz_name", "y"}}, parent).status, 403);
  // With a known "school_id" the class goes to that school, and the reply must name the same id.
  EXPECT_EQ(api("POST", "createClass",
                {{"school_id", "5c0000000000000000000002"}, {"school_name", "深圳实验学校"}, {"clazz_name", "二班"},
                 {"must_create", "1"}, {"user_type", "75"}},
                teacher).body["school_id"],
            "5c0000000000000000000002");

  EXPECT_EQ(api("PUT", "editClassInfo", {{"oid", classId}, {"clazz_name", "一年级一班"}, {"user_type", "75"}}, other)
                .status,
            403);
  auto renamed = api("PUT", "editClassInfo", {{"oid", classId}, {"clazz_name", "一年级一班"}, {"user_type", "75"}}, teacher);
  ASSERT_EQ(renamed.status, 200) << renamed.raw;
  // Read back through another operation, so the stored name is checked and not just the answer to
  // the renaming.
  EXPECT_EQ(api("GET", "getClassInfo", {{"oid", classId}}, teacher).body["clazz_name"], "一年级一班");

  // The creator cannot leave the class, only dismiss it.
  EXPECT_EQ(api("DELETE", "exitClass", {{"oid", classId}, {"user_id", "x"}}, teacher).status, 403);
  EXPECT_EQ(api("DELETE", "dismissClass", {{"oid", classId}}, other).status, 403);
  EXPECT_EQ(api("DELETE", "dismissClass", {{"oid", classId}}, teacher).status, 200);
  EXPECT_EQ(api("GET", "getClassInfo", {{"oid", classId}}, teacher).status, 404);
}

TEST_F(ClassesOperationsTest, TeachersAndChildrenLeaveAClass) {
  const std::string teacher = sessionOf(kTeacher2), parent = sessionOf(kParent);
  // 周建国 teaches 三年级二班 without having created it.
  ASSERT_EQ(api("DELETE", "exitClass", {{"oid", kClassA}, {"user_id", "5a0000000000000000000002"}}, teacher).status, 200);
  auto found = api("GET", "findClass", {{"number", "300201"}}, teacher);
  // The class is still found by its number, but this teacher, a member until now, reads as 2.
  EXPECT_EQ(statuses(found.body["clazzs"]), std::vector<std::int64_t>{2});
  // A parent may take out only their own child. The refusal is tried first, while the parent still
  // has a child in the class.
  EXPECT_EQ(api("DELETE", "exitClass", {{"oid", kClassA}, {"student_id", kOtherChild}}, parent).status, 403);
  ASSERT_EQ(api("DELETE", "exitClass", {{"oid", kClassA}, {"student_id", kChild}}, parent).status, 200);
  auto status = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kChild}}, parent);
  // Back to 2, the value a child has who never asked to join.
  EXPECT_EQ(status.body["students"][0]["student_status"], 2);
}

}  // namespace classesoperationstest
}  // namespace sandboxtest
