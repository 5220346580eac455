// The reminders over HTTP: the template and the sending only for the message's sender, the kinds, and the limit of
// two reminders per message shared by both kinds (the seeded message already had one).
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace confirmoperationstest {

using ConfirmOperationsTest = SandboxFixture;

const std::string kRemindedMessage = "5e000000000000000000012a";  // 周建国's confirm request, reminded once
const std::string kItsSender = "13800000002";

TEST_F(ConfirmOperationsTest, TheSenderGetsTheTemplateOfEachKind) {
  const std::string sender = sessionOf(kItsSender);
  struct Case {
    const char* type;
    const char* verb;
  } cases[] = {{"1", "查看"}, {"2", "确认"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto reply = api("GET", "get_clazz_message_remind", {{"message_id", kRemindedMessage}, {"remind_type", c.type}}, sender);
    ASSERT_EQ(reply.status, 200) << reply.raw;
    const auto text = reply.body["sms_message_template"].get<std::string>();
    EXPECT_NE(text.find(c.verb), std::string::npos) << text;
    EXPECT_NE(text.find("学校运动会"), std::string::npos) << text;
    EXPECT_EQ(reply.body["remind_number"], 1);
  }
  struct Refusal {
    const char* name;
    Params params;
    std::string session;
    int status;
  } refusals[] = {
      {"another teacher", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sessionOf(kTeacher), 403},
      {"a parent", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sessionOf(kParent2), 403},
      {"unknown message", {{"message_id", "5e0000000000000000000fff"}, {"remind_type", "1"}}, sender, 404},
      {"unknown kind", {{"message_id", kRemindedMessage}, {"remind_type", "3"}}, sender, 400},
      {"no session", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, "", 401},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(api("GET", "get_clazz_message_remind", r.params, r.session).status, r.status);
    EXPECT_EQ(api("POST", "send_clazz_message_remind", r.params, r.session).status, r.status);
  }
}

TEST_F(ConfirmOperationsTest, BothKindsShareTheLimitOfTwo) {
  const std::string sender = sessionOf(kItsSender);
  auto second = api("POST", "send_clazz_message_remind",
                    {{"message_id", kRemindedMessage}, {"remind_type", "2"}, {"student_ids", "null"}}, sender);
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(second.body["remind_number"], 2);
  auto third = api("POST", "send_clazz_message_remind", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sender);
  EXPECT_EQ(third.status, 403);
  EXPECT_EQ(api("GET", "get_clazz_message_remind", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sender)
                .body["remind_number"],
            2);
}

}  // namespace confirmoperationstest
}  // namespace sandboxtest
