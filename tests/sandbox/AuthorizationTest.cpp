// Who may do what in the sandbox (sandbox/README.md, "Who may do what"): for each group of operations, one
// operation asked with the right session, by a member of another class, without a session and with a revoked
// session, each with the answer it must get. Every reply is checked against the server contract by the fixture.
// Then the cloud store's own rules: a token lives with its session and for a while, and no upload replaces a
// picture.
#include "tests/sandbox/SandboxFixture.h"

#include <QDir>

#include <map>

namespace sandboxtest {
namespace authorizationtest {

const std::string kMessageA = "5e0000000000000000000001";   // by 林晓雯 (kTeacher) in kClassA
const std::string kConfirmA = "5e0000000000000000000004";   // in kClassA, asks to be confirmed
const std::string kHomeworkA = "6a0000000000000000000001";  // published in kClassA
const std::string kTopic = "7c0000000000000000000109";      // a topic of kHomeworkA
const std::string kJoinRequest = "6200000000000000000000c1";  // kParent2's request for 李欣怡 to join kClassA

// Everyone the writing operations are tried by.
const std::string kColleague = kTeacher2;           // teaches kClassA, created neither of its classes
const std::string kClasslessTeacher = "13800000003";  // 何静, a teacher of no class
const std::string kClassmateParent = "13900000003";   // 张海燕, 张浩然's mother in kClassA
const std::string kStranger = "13900000014";          // 钱伟, whose child 钱多多 is in no class
const std::string kLoneParent = "13900000004";        // 刘志强, whose child 刘小宇 is in no class
const std::string kMarkingParent = "13900000005";     // 陈宇轩's mother, who marked kTopic as not understood
const std::string kNoSession = "";
const std::string kRevoked = "revoked";  // a revoked session of the case's right user

class AuthorizationTest : public SandboxFixture {
 protected:
  // Every document the school keeps, by kind and id.
  std::map<std::string, std::map<std::string, Json>> storedDocuments() {
    std::map<std::string, std::map<std::string, Json>> all;
    inSandbox([&] {
      for (const auto& kind : server->store().kinds()) all[kind] = server->store().all(kind);
    });
    return all;
  }
  // A new sandbox on freshly seeded data.
  void restartOnFreshData() {
    stopServer();
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    startServer();
  }

  // A session of the user that has been revoked (the user signs in again afterwards with a live one).
  std::string revokedSessionOf(const std::string& phone) {
    const std::string session = sessionOf(phone);
    EXPECT_EQ(request("POST", "control/revoke-session", {{"phone", phone}}).status, 200);
    return session;
  }

  Answer upload(const std::string& token, const std::string& key, const std::string& data) {
    const std::string b = "XyZ";
    std::string body;
    for (const auto& [name, value] : Params{{"token", token}, {"key", key}})
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n" + data + "\r\n--" + b + "--\r\n";
    return request("POST", "upload", {}, QByteArray::fromStdString(body), "multipart/form-data; boundary=XyZ");
  }
  std::string tokenOf(const std::string& session) {
    return api("GET", "get_upload_token", {}, session).body.value("token", "");
  }
};

TEST_F(AuthorizationTest, EachGroupAnswersTheRightSessionAnotherClassNoSessionAndARevokedOne) {
  enum Right { Teacher, Parent };  // whose session is the right one
  struct Case {
    const char* group;
    std::string method, op;
    Params params;
    Right right;
    int rightStatus, outsiderStatus, noneStatus, revokedStatus;
    Params outsiderParams;  // what the outsider asks instead, when it names their own child
  } cases[] = {
      {"configuration before sign-in", "GET", "api_v2_config", {}, Parent, 200, 200, 200, 200, {}},
      {"configuration after sign-in", "GET", "api_v2_config_after_login_config", {}, Parent, 200, 200, 401, 401, {}},
      {"upload token", "GET", "get_upload_token", {}, Parent, 200, 200, 401, 401, {}},
      {"own children", "GET", "getStudentsIdentify", {{"oid", kChild}}, Parent, 200, 403, 401, 401, {}},
      {"own notices", "GET", "get_system_notices", {}, Parent, 200, 200, 401, 401, {}},
      {"looking up a class", "GET", "getClassInfo", {{"oid", kClassA}}, Parent, 200, 200, 401, 401, {}},
      {"the creator's class", "PUT", "editClassInfo", {{"oid", kClassA}, {"clazz_name", "三年级二班"}}, Teacher,
       200, 403, 401, 401, {}},
      {"join requests", "PUT", "acceptOrRefuseJoinClass",
       {{"clazz_id", kClassA}, {"oid", kJoinRequest}, {"is_ok", "0"}}, Teacher, 200, 403, 401, 401, {}},
      {"phone book", "GET", "getPhoneBook", {{"clazz_id", kClassA}}, Parent, 200, 400, 401, 401, {}},
      {"reading messages", "GET", "get_message_object_show", {{"message_id", kMessageA}}, Parent, 200, 404, 401,
       401, {}},
      {"writing messages", "POST", "send_clazz_messages",
       {{"clazz_id", kClassA}, {"message", R"({"content":"明天见","confirm_status":0,"message_key":"17000000000009"})"}},
       Teacher, 200, 602, 401, 401, {}},
      {"confirming", "PUT", "confirm_clazz_messages", {{"message_id", kConfirmA}, {"student_id", kChild}}, Parent,
       200, 404, 401, 401, {{"message_id", kConfirmA}, {"student_id", kOtherChild}}},
      {"reminders", "GET", "get_clazz_message_remind", {{"message_id", kMessageA}, {"remind_type", "1"}}, Teacher,
       200, 403, 401, 401, {}},
      {"comments", "POST", "add_comments", {{"message_id", kMessageA}, {"content", "收到"}}, Parent, 200, 404, 401,
       401, {}},
      {"homework", "GET", "get_homeworks", {{"oid", kHomeworkA}}, Parent, 200, 602, 401, 401, {}},
      {"cannot-do marks", "PUT", "markProblem",
       {{"oid", kHomeworkA}, {"topic_id", kTopic}, {"clazz_id", kClassA}, {"student_id", kChild}}, Parent, 200, 602,
       401, 401, {{"oid", kHomeworkA}, {"topic_id", kTopic}, {"clazz_id", kClassA}, {"student_id", kOtherChild}}},
      {"notebooks", "GET", "get_review_books", {{"student_ids", kChild}}, Parent, 200, 403, 401, 401, {}},
  };
  // Revoked first: the users' later sign-ins stay live.
  const std::string revokedTeacher = revokedSessionOf(kTeacher), revokedParent = revokedSessionOf(kParent);
  const std::string teacher = sessionOf(kTeacher), parent = sessionOf(kParent);
  const std::string outsider = sessionOf(kParent2);  // a child in kClassB only
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + ": " + c.op);
    const bool byTeacher = c.right == Teacher;
    const struct {
      const char* who;
      std::string session;
      const Params& params;
      int status;
    } asks[] = {{"right session", byTeacher ? teacher : parent, c.params, c.rightStatus},
                {"another class's member", outsider, c.outsiderParams.empty() ? c.params : c.outsiderParams,
                 c.outsiderStatus},
                {"no session", "", c.params, c.noneStatus},
                {"revoked session", byTeacher ? revokedTeacher : revokedParent, c.params, c.revokedStatus}};
    for (const auto& ask : asks) {
      SCOPED_TRACE(ask.who);
      const auto answer = api(c.method, c.op, ask.params, ask.session);
      EXPECT_EQ(answer.status, ask.status) << answer.raw;
      if (answer.status != 200) {
        EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.raw;
      }
    }
  }
}

// Every operation that writes, asked by each user who must be refused: the answer is the refusal, and nothing the
// school stores has changed (an operation that refuses after writing, or refuses in one of its forms only, fails
// here). Then the right user asks the same, so that the refusals are not a bad request in disguise. Each case runs
// on freshly seeded data.
TEST_F(AuthorizationTest, EveryWritingOperationRefusedChangesNothingStored) {
  const std::string kMessageWithComment = "5e0000000000000000000085";  // in kClassA
  const std::string kComment = "6000000000000000000000c1";  // by kTeacher on it, replying to kParent
  const std::string kHaoran = "5d0000000000000000000003";   // kClassmateParent's child in kClassA
  const std::string kYuxuan = "5d0000000000000000000005";   // kMarkingParent's child, marked kTopic
  const std::string kLonelyChild = "5d0000000000000000000100";  // kLoneParent's, in no class
  const std::string kStrangersChild = "5d00000000000000000000c2";
  const std::string kFurtherParent = "5a0000000000000000000065";  // kParent2, a further parent of kChild in kClassA
  const std::string kNotebook = "5f0000000000000000000001", kOtherNotebook = "5f0000000000000000000002";  // kChild's
  const std::string kNotebookEntry = "5f3000000000000000000002";  // in kNotebook
  const std::string kOwnTag = "5f1000000000000000000001";         // kParent's
  const std::string message = R"({"content":"明天见","confirm_status":0,"message_key":"17000000000009"})";
  struct Refusal {
    std::string who;
    int status;
  };
  struct Case {
    const char* group;
    std::string method, op;
    Params params;
    std::string right;
    std::vector<Refusal> refused;  // besides no session (401) and a revoked one (401)
  } cases[] = {
      {"own account", "PUT", "chooseRole", {{"user_type", "25"}}, kParent, {}},
      {"own account", "PUT", "editInfo", {{"name", "王丽"}}, kParent, {}},
      {"own account", "PUT", "activationAccount", {{"name", "王丽"}}, kParent, {}},
      {"own account", "POST", "send_feedbacks", {{"content", "你好"}, {"from_type", "1"}}, kParent, {}},
      {"own account", "POST", "add_review_book_tags", {{"name", "再看"}}, kParent, {}},
      {"own children", "PUT", "modifyStudentsIdentify",
       {{"oid", kChild}, {"identity_name", "妈妈"}, {"student_name", "王小涵"}}, kParent,
       {{kParent2, 403}, {kTeacher, 403}}},
      {"own children", "DELETE", "deleteStudent", {{"oid", kLonelyChild}}, kLoneParent, {{kParent, 403}, {kStranger, 403}}},
      {"own children", "POST", "createStudentV3", {{"name", "王小宝"}, {"identity_name", "妈妈"}}, kParent, {}},
      {"joining", "POST", "joinClass", {{"clazz_id", kClassA}, {"user_type", "75"}}, kClasslessTeacher,
       {{kStranger, 403}, {kParent2, 403}}},
      {"joining", "POST", "joinClass", {{"clazz_id", kClassA}, {"user_type", "25"}, {"student_ids", kStrangersChild}},
       kStranger, {{kParent2, 403}, {kClassmateParent, 403}}},
      {"joining", "POST", "bindStudent", {{"student_id", kChild}, {"clazz_id", kClassA}, {"identity_name", "爸爸"}},
       kStranger, {}},
      {"a class", "POST", "createClassV3",
       {{"school_name", "新建的一所小学"}, {"clazz_name", "一年级一班"}, {"create_province", "广东省"},
        {"create_city", "深圳市"}},
       kClasslessTeacher, {{kParent, 403}, {kStranger, 403}}},
      {"a class", "POST", "createClass", {{"school_name", "新建的一所小学"}, {"clazz_name", "一年级一班"}},
       kClasslessTeacher, {{kParent, 403}}},
      {"a class", "PUT", "editClassInfo", {{"oid", kClassA}, {"clazz_name", "三年级五班"}}, kTeacher,
       {{kColleague, 403}, {kParent, 403}, {kClasslessTeacher, 403}}},
      {"a class", "DELETE", "dismissClass", {{"oid", kClassA}}, kTeacher,
       {{kColleague, 403}, {kParent, 403}, {kClasslessTeacher, 403}}},
      {"a class", "DELETE", "exitClass", {{"oid", kClassA}}, kColleague, {{kClasslessTeacher, 403}, {kTeacher, 403}}},
      {"a class", "DELETE", "exitClass", {{"oid", kClassA}, {"student_id", kChild}}, kParent,
       {{kClassmateParent, 403}, {kParent2, 403}, {kTeacher, 403}}},
      {"join requests", "PUT", "acceptOrRefuseJoinClass",
       {{"clazz_id", kClassA}, {"oid", kJoinRequest}, {"is_ok", "1"}}, kColleague,
       {{kParent, 403}, {kParent2, 403}, {kClasslessTeacher, 403}}},
      {"phone book", "POST", "addPhoneBookUser",
       {{"clazz_id", kClassA}, {"create_type", "teacher"}, {"phone", "13712340000"}, {"name", "赵老师"}}, kTeacher,
       {{kColleague, 400}, {kParent, 400}, {kClasslessTeacher, 400}}},
      {"phone book", "POST", "addPhoneBookUser",
       {{"clazz_id", kClassA}, {"create_type", "student"}, {"phone", "13712340001"}, {"name", "赵小明"},
        {"identity_name", "爸爸"}},
       kTeacher, {{kColleague, 400}, {kParent, 400}}},
      {"phone book", "PUT", "import_phone_book",
       {{"clazz_id", kClassA}, {"student_id", kChild}, {"phone", "13712340002"}, {"identity_name", "奶奶"}}, kTeacher,
       {{kColleague, 400}, {kParent, 400}, {kParent2, 400}}},
      {"phone book", "PUT", "updatePhone_book",
       {{"clazz_id", kClassA}, {"student_info[student_id]", kChild}, {"student_info[student_name]", "涵涵"}}, kTeacher,
       {{kColleague, 400}, {kParent, 400}, {kClasslessTeacher, 400}}},
      {"phone book", "DELETE", "removeMemberPhoneBook", {{"clazz_id", kClassA}, {"teacher_id", "5a0000000000000000000002"}},
       kTeacher, {{kColleague, 400}, {kParent, 400}}},
      {"phone book", "DELETE", "removeMemberPhoneBook", {{"clazz_id", kClassA}, {"student_id", kHaoran}}, kTeacher,
       {{kColleague, 400}, {kClassmateParent, 400}}},
      {"phone book", "DELETE", "removeMemberPhoneBook",
       {{"clazz_id", kClassA}, {"student_id", kChild}, {"parent_id", kFurtherParent}}, kTeacher,
       {{kColleague, 400}, {kParent, 400}, {kParent2, 400}}},
      {"writing messages", "POST", "send_clazz_messages", {{"clazz_id", kClassA}, {"message", message}}, kParent,
       {{kParent2, 602}, {kClasslessTeacher, 602}, {kStranger, 602}}},
      {"writing messages", "DELETE", "delete_clazz_message", {{"message_id", kMessageA}}, kTeacher,
       {{kColleague, 403}, {kParent, 403}, {kParent2, 404}}},
      {"confirming", "PUT", "confirm_clazz_messages", {{"message_id", kConfirmA}, {"student_id", kChild}}, kParent,
       {{kClassmateParent, 403}, {kColleague, 403}, {kParent2, 404}}},
      // Marks another's child, or a message outside the user's classes: answered, and no mark taken.
      {"seen marks", "PUT", "message_is_look", {{"message_ids", kMessageA}, {"student_id", kChild}}, kParent,
       {{kClassmateParent, 200}, {kParent2, 200}}},
      {"reminders", "POST", "send_clazz_message_remind", {{"message_id", kMessageA}, {"remind_type", "1"}}, kTeacher,
       {{kColleague, 403}, {kParent, 403}, {kClasslessTeacher, 403}}},
      {"comments", "POST", "add_comments", {{"message_id", kMessageA}, {"content", "收到"}}, kParent,
       {{kParent2, 404}, {kStranger, 404}, {kClasslessTeacher, 404}}},
      {"comments", "DELETE", "delete_user_comments", {{"oid", kComment}}, kTeacher, {{kParent, 403}, {kColleague, 403}}},
      {"cannot-do marks", "PUT", "markProblem",
       {{"oid", kHomeworkA}, {"topic_id", kTopic}, {"clazz_id", kClassA}, {"student_id", kChild}}, kParent,
       {{kClassmateParent, 403}, {kParent2, 403}, {kTeacher, 403}}},
      {"cannot-do marks", "DELETE", "delete_problem_mark",
       {{"oid", kHomeworkA}, {"topic_id", kTopic}, {"student_id", kYuxuan}}, kMarkingParent,
       {{kParent, 403}, {kTeacher, 403}}},
      {"notebooks", "POST", "add_review_books", {{"student_id", kChild}, {"name", "英语本"}}, kParent,
       {{kTeacher, 403}, {kClassmateParent, 403}}},
      {"notebooks", "PUT", "modify_review_books_name",
       {{"student_id", kChild}, {"review_book_id", kNotebook}, {"new_name", "复习本"}}, kParent,
       {{kTeacher, 403}, {kClassmateParent, 403}}},
      {"notebooks", "DELETE", "delete_review_books", {{"student_id", kChild}, {"review_book_id", kOtherNotebook}}, kParent,
       {{kTeacher, 403}, {kParent2, 403}}},
      {"notebooks", "GET", "move_review_books",
       {{"student_id", kChild}, {"review_book_id", kNotebook}, {"to_review_book_id", kOtherNotebook},
        {"review_book_topic_ids", kNotebookEntry}},
       kParent, {{kTeacher, 403}, {kClassmateParent, 403}}},
      {"notebooks", "POST", "review_books_add_homework",
       {{"student_id", kChild}, {"review_book_id", kNotebook}, {"topic_id", kTopic}}, kParent,
       {{kTeacher, 403}, {kClassmateParent, 403}}},
      {"notebooks", "DELETE", "delete_review_books_content",
       {{"student_id", kChild}, {"review_book_id", kNotebook}, {"review_book_topic_ids", kNotebookEntry}}, kParent,
       {{kTeacher, 403}, {kClassmateParent, 403}, {kParent2, 403}}},
      {"notebooks", "DELETE", "delete_review_book_tags", {{"oid", kOwnTag}}, kParent, {{kParent2, 403}, {kTeacher, 403}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + ": " + c.op + " " + formOf(c.params).toStdString());
    restartOnFreshData();
    std::map<std::string, std::string> sessions{{kNoSession, ""}, {kRevoked, revokedSessionOf(c.right)}};
    const auto sessionFor = [&](const std::string& who) {
      if (!sessions.count(who)) sessions[who] = sessionOf(who);
      return sessions[who];
    };
    std::vector<Refusal> refused = c.refused;
    refused.push_back({kNoSession, 401});
    refused.push_back({kRevoked, 401});
    // Everyone signs in first; then each refusal is compared with what was stored just before it, which the
    // previous one left.
    for (const auto& ask : refused) sessionFor(ask.who);
    auto before = storedDocuments();
    for (const auto& ask : refused) {
      SCOPED_TRACE("asked by " + (ask.who.empty() ? std::string("no session") : ask.who));
      const auto answer = api(c.method, c.op, c.params, sessionFor(ask.who));
      EXPECT_EQ(answer.status, ask.status) << answer.raw;
      if (ask.status != 200) {
        EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.raw;
      }
      auto after = storedDocuments();
      EXPECT_TRUE(after == before) << "a refused request changed what is stored";
      before = std::move(after);
    }
    const auto answer = api(c.method, c.op, c.params, sessionFor(c.right));
    EXPECT_EQ(answer.status, 200) << answer.raw;
  }
}

TEST_F(AuthorizationTest, AnUploadNeverReplacesAPictureAndATokenLivesWithItsSessionForAnHour) {
  // A parent with no child in the seeded pictures' class.
  const std::string stranger = sessionOf(kParent2);
  const std::string token = tokenOf(stranger);
  ASSERT_FALSE(token.empty());
  const std::string seeded = request("GET", "files/seed-picture-01.png").raw;
  ASSERT_EQ(seeded.substr(1, 3), "PNG");

  // A key that holds a picture keeps it, whoever asks; the same bytes again get the first answer (an upload whose
  // answer was lost comes again).
  auto first = upload(token, "__image__1767225600000-0123456789abcdef", "JPEG-ONE");
  ASSERT_EQ(first.status, 200) << first.raw;
  struct Case {
    const char* name;
    std::string key, data;
    int status;
  } cases[] = {
      {"a seeded picture", "seed-picture-01.png", "JPEG-EVIL", 409},
      {"a picture of the same user, other bytes", "__image__1767225600000-0123456789abcdef", "JPEG-TWO", 409},
      {"the same bytes again", "__image__1767225600000-0123456789abcdef", "JPEG-ONE", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = upload(token, c.key, c.data);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, first.body);
    }
  }
  EXPECT_EQ(request("GET", "files/seed-picture-01.png").raw, seeded);
  EXPECT_EQ(request("GET", "files/__image__1767225600000-0123456789abcdef").raw, "JPEG-ONE");

  // A token takes uploads for an hour of the school's clock, and no longer than its session lives.
  const std::string parent = sessionOf(kParent);
  const std::string lasting = tokenOf(parent);
  ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "3590"}}).status, 200);
  EXPECT_EQ(upload(lasting, "__image__a", "A").status, 200);
  ASSERT_EQ(request("POST", "control/advance-clock", {{"seconds", "20"}}).status, 200);
  EXPECT_EQ(upload(lasting, "__image__b", "B").status, 401);
  const std::string fresh = tokenOf(stranger);
  EXPECT_EQ(upload(fresh, "__image__c", "C").status, 200);
  ASSERT_EQ(request("POST", "control/revoke-session", {{"phone", kParent2}}).status, 200);
  EXPECT_EQ(upload(fresh, "__image__d", "D").status, 401);
  EXPECT_EQ(request("GET", "files/__image__d").status, 404);
}

}  // namespace authorizationtest
}  // namespace sandboxtest
