// The account screens' operations over HTTP: the feedback chat (the stored message is the reply, fetching by
// time), and a parent's children: the identity, renaming with the texts as sent, and deleting, which another
// parent's child or a child still in a class refuse.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace accountoperationstest {

using AccountOperationsTest = SandboxFixture;

const std::string kNoClassChild = "5d0000000000000000000100";  // 刘小宇, no class, a child of 13900000004
const std::string kNoClassParent = "13900000004";

// Starts from a chat that already holds three messages, adds one, and uses that message's own time
// to split old from new.
TEST_F(AccountOperationsTest, FeedbackSentIsAnsweredAsStoredAndFetchedByTime) {
  const std::string parent = sessionOf(kParent);
  auto seeded = api("GET", "get_feedbacks", {}, parent);
  ASSERT_EQ(seeded.status, 200) << seeded.raw;
  ASSERT_EQ(seeded.body["feedbacks"].size(), 3u);
  std::size_t unreadReplies = 0;
  // A message without the flag is taken as sent by the user, so only those marked false count as
  // replies.
  for (const auto& f : seeded.body["feedbacks"]) unreadReplies += f.value("is_user_send", true) == false;
  EXPECT_EQ(unreadReplies, 2u);

  auto sent = api("POST", "send_feedbacks", {{"content", "作业看不到"}, {"from_type", "20"}}, parent);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  EXPECT_EQ(sent.body["content"], "作业看不到");
  EXPECT_EQ(sent.body["is_user_send"], true);
  EXPECT_FALSE(sent.body.contains("user_id"));
  const auto at = sent.body["created_at"].get<std::int64_t>();

  // Starting one unit before the new message's time returns that message alone, so the seeded ones
  // must all be older.
  auto newer = api("GET", "get_feedbacks", {{"begin_message_time", std::to_string(at - 1)}}, parent);
  ASSERT_EQ(newer.body["feedbacks"].size(), 1u);
  EXPECT_EQ(newer.body["feedbacks"][0]["oid"], sent.body["oid"]);
  // Four messages are stored by now and three come back: the end time is exclusive, so the message
  // sent at exactly that time is left out.
  auto older = api("GET", "get_feedbacks", {{"end_message_time", std::to_string(at)}}, parent);
  EXPECT_EQ(older.body["feedbacks"].size(), 3u);
  // Another parent gets an empty list, so the chat belongs to the session's user and is not
  // shared.
  EXPECT_EQ(api("GET", "get_feedbacks", {}, sessionOf(kParent2)).body["feedbacks"].size(), 0u);
  // A message without content is refused as a bad request.
  EXPECT_EQ(api("POST", "send_feedbacks", {{"from_type", "20"}}, parent).status, 400);
}

TEST_F(AccountOperationsTest, IdentityAndRenamingOfTheParentsOwnChild) {
  const std::string parent = sessionOf(kParent);
  auto identity = api("GET", "getStudentsIdentify", {{"oid", kChild}}, parent);
  ASSERT_EQ(identity.status, 200) << identity.raw;
  EXPECT_EQ(identity.body["identity_name"], "妈妈");

  auto renamed = api("PUT", "modifyStudentsIdentify",
                     {{"oid", kChild}, {"identity_name", "外婆"}, {"student_name", " 王子涵 "}}, parent);
  ASSERT_EQ(renamed.status, 200) << renamed.raw;
  EXPECT_EQ(renamed.body["identity_name"], "外婆");
  // The spaces around the name must come back as they were sent; trimming them on the server would
  // break this.
  EXPECT_EQ(renamed.body["student_name"], " 王子涵 ");
  // Reads the children again, to prove that the change was stored and not merely echoed in the
  // reply.
  auto children = api("GET", "getStudentNum", {{"user_type", "25"}}, parent).body["students"];
  // Without this flag the loop would pass without checking anything if the child were missing from
  // the list.
  bool found = false;
  for (const auto& child : children) {
    if (child["oid"] != kChild) continue;
    found = true;
    EXPECT_EQ(child["name"], " 王子涵 ");
    EXPECT_EQ(child["identity_name"], "外婆");
  }
  EXPECT_TRUE(found);

  struct Refusal {
    const char* what;
    const char* method;
    const char* name;
    Params params;
    int status;
  };
  // All of these use the same parent's session. An existing child of someone else gives 403, an
  // unknown id 404, and a missing or blank field 400. A name made only of spaces is refused,
  // although spaces around a real name are kept.
  const Refusal refusals[] = {
      {"another parent's child", "GET", "getStudentsIdentify", {{"oid", kOtherChild}}, 403},
      {"no such child", "GET", "getStudentsIdentify", {{"oid", "nobody"}}, 404},
      {"no id", "GET", "getStudentsIdentify", {}, 400},
      {"another parent's child", "PUT", "modifyStudentsIdentify",
       {{"oid", kOtherChild}, {"identity_name", "妈妈"}, {"student_name", "x"}}, 403},
      {"a name of spaces", "PUT", "modifyStudentsIdentify",
       {{"oid", kChild}, {"identity_name", "妈妈"}, {"student_name", "  "}}, 400},
      {"no identity", "PUT", "modifyStudentsIdentify", {{"oid", kChild}, {"student_name", "x"}}, 400},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.name) + ": " + r.what);
    EXPECT_EQ(api(r.method, r.name, r.params, parent).status, r.status);
  }
}

TEST_F(AccountOperationsTest, DeletingAChildWithoutAClassOnly) {
  const std::string parent = sessionOf(kParent);
  // This is the parent's own child, so being in a class is what forbids the deletion.
  auto inClass = api("DELETE", "deleteStudent", {{"oid", kChild}}, parent);
  EXPECT_EQ(inClass.status, 403);
  // Here the child has no class, so the refusal can only come from its belonging to another
  // parent.
  EXPECT_EQ(api("DELETE", "deleteStudent", {{"oid", kNoClassChild}}, parent).status, 403) << "another parent's";

  const std::string owner = sessionOf(kNoClassParent);
  // Asks the server again on each call, so the two counts show the list before and after the
  // deletion.
  const auto count = [&] { return api("GET", "getStudentNum", {{"user_type", "25"}}, owner).body["students"].size(); };
  const auto before = count();
  auto deleted = api("DELETE", "deleteStudent", {{"oid", kNoClassChild}}, owner);
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  // Comparing with the earlier count keeps the check independent of how many children the parent
  // starts with.
  EXPECT_EQ(count(), before - 1);
  // Deleting the same child again finds nothing, so the answer is 404 and neither a second success
  // nor a 403.
  EXPECT_EQ(api("DELETE", "deleteStudent", {{"oid", kNoClassChild}}, owner).status, 404);
}

}  // namespace accountoperationstest
}  // namespace sandboxtest
