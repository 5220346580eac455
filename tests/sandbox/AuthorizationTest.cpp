// Who may do what in the sandbox (sandbox/README.md, "Who may do what"): for each group of operations, one
// operation asked with the right session, by a member of another class, without a session and with a revoked
// session, each with the answer it must get. Every reply is checked against the server contract by the fixture.
// Then the cloud store's own rules: a token lives with its session and for a while, and no upload replaces a
// picture.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace authorizationtest {

const std::string kMessageA = "5e0000000000000000000001";   // by 林晓雯 (kTeacher) in kClassA
const std::string kConfirmA = "5e0000000000000000000004";   // in kClassA, asks to be confirmed
const std::string kHomeworkA = "6a0000000000000000000001";  // published in kClassA
const std::string kTopic = "7c0000000000000000000109";      // a topic of kHomeworkA
const std::string kJoinRequest = "6200000000000000000000c1";  // kParent2's request for 李欣怡 to join kClassA

class AuthorizationTest : public SandboxFixture {
 protected:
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
