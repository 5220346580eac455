// The comment operations and the notice list's operation over HTTP. Comments: "add_comments" answers the new
// comment record itself, a plain comment has no addressee and a reply names the one it answers; "get_user_comments"
// counts its pages from 1 (no page is the first), lists the user's own comments, plain comments and replies to the
// user but not replies between others, and gives each record its message. Join requests: a teacher of the class
// accepts a parent's join request for a child (the child joins the class, the teachers' notices about the request
// are handled), a settled request answers 612, a refusal joins nothing, and someone who is not a teacher of the
// class may not answer.
#include <algorithm>

#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace commentsoperationstest {

const std::string kMessage = "5e0000000000000000000001";  // a class message of kClassA by 林晓雯 (kTeacher)
const std::string kSeededReply = "6000000000000000000000c1";  // 林晓雯's reply to 王丽华 (kParent) in kClassA
const std::string kOtherParentOfA = "13900000003";  // 张海燕, a child in kClassA

const std::string kRequest = "6200000000000000000000c1";  // 李建军's request for 李欣怡 to join kClassA
const std::string kApplicant = "13900000002";   // 李建军, kParent2
const std::string kApplicantChild = "5d0000000000000000000002";  // 李欣怡, in kClassB only

class CommentsOperationsTest : public SandboxFixture {
 protected:
  // The session's unhandled notices about the seeded request.
  std::vector<std::string> pendingRequests(const std::string& session) {
    std::vector<std::string> out;
    const auto notices = api("GET", "get_system_notices", {}, session);
    for (const auto& n : notices.body["system_notices"])
      if (n.value("n_type", 0) == 2010 && n.value("is_deal", 0) == 0 && n.contains("n_data") &&
          n["n_data"].value("apply_id", "") == kRequest)
        out.push_back(n.value("oid", ""));
    return out;
  }
};

// The oids of a "get_user_comments" page.
std::vector<std::string> oidsOf(const Json& comments) {
  std::vector<std::string> out;
  for (const auto& c : comments) out.push_back(c.value("oid", ""));
  return out;
}

TEST_F(CommentsOperationsTest, ACommentIsAnsweredAsItsOwnRecordAndOnlyAReplyNamesAnAddressee) {
  const std::string parent = sessionOf(kParent);
  const std::string parentId = "5a0000000000000000000064";  // 王丽华
  const std::string teacher = sessionOf(kTeacher);
  struct Case {
    const char* name;
    std::string session;
    Params extra;
    std::optional<std::string> to;  // the addressee the record names
  } cases[] = {
      {"plain comment", parent, {}, std::nullopt},
      {"reply", teacher, {{"to_user_id", parentId}, {"to_user_name", "王丽华"}}, parentId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params params{{"message_id", kMessage}, {"content", c.name}, {"user_type", "25"}};
    params.insert(params.end(), c.extra.begin(), c.extra.end());
    auto added = api("POST", "add_comments", params, c.session);
    ASSERT_EQ(added.status, 200) << added.raw;
    // The answer is the comment record, which the client stores by its "oid".
    const Json& record = added.body;
    EXPECT_FALSE(record.contains("comment")) << added.raw;
    EXPECT_FALSE(record.value("oid", "").empty()) << added.raw;
    EXPECT_EQ(record.value("message_id", ""), kMessage);
    EXPECT_EQ(record.value("content", ""), c.name);
    EXPECT_TRUE(record["created_at"].is_number_integer());
    EXPECT_EQ(record.value("to_user_id", ""), c.to.value_or(""));
    EXPECT_EQ(record.value("to_user_name", ""), c.to ? "王丽华" : "");
    // The message's comments hold the same record, the newest last.
    auto answer = api("GET", "get_comments", {{"message_ids", kMessage}}, teacher);
    ASSERT_EQ(answer.body["messages"].size(), 1u) << answer.raw;
    const Json& listed = answer.body["messages"][0]["comments"];
    ASSERT_FALSE(listed.empty()) << answer.raw;
    EXPECT_EQ(listed.back(), record);
    EXPECT_EQ(listed.back().value("to_user_id", ""), c.to.value_or(""));
  }
}

TEST_F(CommentsOperationsTest, AReplyGoesOnlyToSomeoneTheMessageConcernsUnderTheirOwnName) {
  const std::string teacher = sessionOf(kTeacher);
  const std::string parentId = "5a0000000000000000000064";  // 王丽华, in kClassA
  const std::string strangerId = "5a0000000000000000000065";  // 李建军, kParent2: kClassB only
  struct Case {
    const char* name;
    std::string to;
    int status;
  } cases[] = {
      {"a member of the class, named otherwise by the client", parentId, 200},
      {"a member of another class only", strangerId, 403},
      {"nobody the school knows", "5a00000000000000000000ff", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto added = api("POST", "add_comments",
                     {{"message_id", kMessage}, {"content", "谢谢"}, {"to_user_id", c.to}, {"to_user_name", "班主任"}},
                     teacher);
    ASSERT_EQ(added.status, c.status) << added.raw;
    if (c.status == 200) {
      EXPECT_EQ(added.body.value("to_user_name", ""), "王丽华");
    }
  }
  // Nothing of the refused replies was kept.
  auto listed = api("GET", "get_comments", {{"message_ids", kMessage}}, teacher);
  for (const auto& comment : listed.body["messages"][0]["comments"]) EXPECT_NE(comment.value("to_user_id", ""), strangerId);
}

TEST_F(CommentsOperationsTest, TheCommentsOfMessagesComeMessageByMessageOldestFirst) {
  const std::string parent = sessionOf(kParent);
  const std::string otherClass = "5e0000000000000000000097";  // a message of kClassB, where kParent2 has a child
  const std::string withReply = "5e0000000000000000000085";   // holds the seeded reply of 林晓雯 to 王丽华
  // Asked in this order; an unknown message and one the user may not see have no entry.
  auto answer = api("GET", "get_comments", {{"message_ids", withReply + ",nothing," + kMessage}}, parent);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const Json& messages = answer.body["messages"];
  ASSERT_EQ(messages.size(), 2u) << answer.raw;
  EXPECT_EQ(messages[0]["oid"], withReply);
  EXPECT_EQ(messages[1]["oid"], kMessage);
  for (const auto& m : messages) {
    SCOPED_TRACE(m["oid"].get<std::string>());
    ASSERT_FALSE(m["comments"].empty());
    for (std::size_t i = 1; i < m["comments"].size(); ++i)
      EXPECT_LE(m["comments"][i - 1]["created_at"].get<std::int64_t>(), m["comments"][i]["created_at"].get<std::int64_t>());
    for (const auto& comment : m["comments"]) EXPECT_EQ(comment["message_id"], m["oid"]);
  }
  const auto oids = oidsOf(messages[0]["comments"]);
  EXPECT_EQ(std::count(oids.begin(), oids.end(), kSeededReply), 1);
  // Only the comments after a time, when one is given; a message without comments has an empty list.
  const std::int64_t first = messages[1]["comments"][0]["created_at"];
  auto later = api("GET", "get_comments", {{"message_ids", kMessage}, {"created_at", std::to_string(first)}}, parent);
  EXPECT_EQ(later.body["messages"][0]["comments"].size(), messages[1]["comments"].size() - 1);
  auto none = api("GET", "get_comments", {{"message_ids", otherClass}}, sessionOf(kParent2));
  ASSERT_EQ(none.body["messages"].size(), 1u) << none.raw;
  EXPECT_TRUE(none.body["messages"][0]["comments"].is_array());
  EXPECT_TRUE(api("GET", "get_comments", {{"message_ids", otherClass}}, sessionOf(kOtherParentOfA)).body["messages"].empty());
}

TEST_F(CommentsOperationsTest, TheUsersCommentsCountPagesFromOneAndCarryTheirMessages) {
  const std::string teacher = sessionOf(kTeacher);
  auto page = [&](std::optional<int> n) {
    Params params{{"clazz_ids", kClassA}};
    if (n) params.emplace_back("page", std::to_string(*n));
    auto answer = api("GET", "get_user_comments", params, teacher);
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body["comments"];
  };
  const Json first = page(1);
  ASSERT_EQ(first.size(), 20u);
  // No page, as the comment loop asks, and page 0 are the first page too.
  EXPECT_EQ(oidsOf(page(std::nullopt)), oidsOf(first));
  EXPECT_EQ(oidsOf(page(0)), oidsOf(first));
  // The second page goes on with older comments.
  const Json second = page(2);
  ASSERT_FALSE(second.empty());
  EXPECT_LT(second[0]["created_at"].get<std::int64_t>(), first[19]["created_at"].get<std::int64_t>());
  for (const auto& c : first) {
    SCOPED_TRACE(c.value("oid", ""));
    const Json& message = c["message"];
    ASSERT_TRUE(message.is_object());
    EXPECT_EQ(message.value("oid", ""), c.value("message_id", ""));
    EXPECT_EQ(message.value("clazz_id", ""), kClassA);
    EXPECT_FALSE(message.value("send_user_name", "").empty());
    EXPECT_TRUE(message["created_at"].is_number_integer());
  }
}

TEST_F(CommentsOperationsTest, TheUsersCommentsLeaveOutRepliesBetweenOthers) {
  // The newest comments of kClassA: a plain comment by 吴敏 and the seeded reply of 林晓雯 to 王丽华.
  const std::string plainByOther = "60000000000000000000004e";
  struct Case {
    std::string phone;
    bool seesReply;
  } cases[] = {
      {kTeacher, true},          // the reply's author
      {kParent, true},           // the one it answers
      {kOtherParentOfA, false},  // a reply between others
      {kTeacher2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    auto answer = api("GET", "get_user_comments", {{"clazz_ids", kClassA}, {"page", "1"}}, sessionOf(c.phone));
    ASSERT_EQ(answer.status, 200) << answer.raw;
    const auto oids = oidsOf(answer.body["comments"]);
    EXPECT_EQ(std::count(oids.begin(), oids.end(), kSeededReply), c.seesReply ? 1 : 0);
    // Plain comments of other members are everyone's.
    EXPECT_EQ(std::count(oids.begin(), oids.end(), plainByOther), 1);
  }
}

TEST_F(CommentsOperationsTest, ATeacherAcceptsAJoinRequestOnce) {
  const std::string teacher = sessionOf(kTeacher);
  ASSERT_EQ(pendingRequests(teacher).size(), 1u) << api("GET", "get_system_notices", {}, teacher).raw;
  // Not a teacher of the class: refused.
  auto stranger = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "1"}},
                      sessionOf(kApplicant));
  EXPECT_EQ(stranger.status, 403) << stranger.raw;

  auto accepted = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "1"}},
                      teacher);
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_TRUE(pendingRequests(teacher).empty());
  auto status = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kApplicantChild}},
                    sessionOf(kApplicant));
  ASSERT_EQ(status.status, 200) << status.raw;
  ASSERT_EQ(status.body["students"].size(), 1u);
  EXPECT_EQ(status.body["students"][0].value("student_status", 0), 4);  // in the class

  auto again = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "0"}},
                   teacher);
  EXPECT_EQ(again.status, 612) << again.raw;
  EXPECT_EQ(again.body.value("error", ""), "该申请已经处理过了");
}

TEST_F(CommentsOperationsTest, ARefusalJoinsNothing) {
  const std::string teacher = sessionOf(kTeacher);
  auto refused = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "0"}},
                     teacher);
  ASSERT_EQ(refused.status, 200) << refused.raw;
  EXPECT_TRUE(pendingRequests(teacher).empty());
  auto status = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kApplicantChild}},
                    sessionOf(kApplicant));
  ASSERT_EQ(status.body["students"].size(), 1u);
  EXPECT_EQ(status.body["students"][0].value("student_status", 0), 2);  // may ask again
  EXPECT_EQ(api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", "nothing"}, {"oid", kRequest}, {"is_ok", "1"}},
                teacher).status,
            404);
}

}  // namespace commentsoperationstest
}  // namespace sandboxtest
