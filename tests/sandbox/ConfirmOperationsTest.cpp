// The reminders over HTTP: the template and the sending only for the message's sender, the kinds, and the limit of
// two reminders per message shared by both kinds (the seeded message already had one). The report page of a message
// and its in-page "klt" links.
#include <QRegularExpression>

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
  // The message's record carries the count, so the sender's screens know how many reminders are left.
  auto remindsOnRecord = [&] {
    const auto shown = api("GET", "get_message_object_show", {{"message_id", kRemindedMessage}}, sender);
    return shown.body.value("remind_number", -1);
  };
  EXPECT_EQ(remindsOnRecord(), 1);
  auto second = api("POST", "send_clazz_message_remind",
                    {{"message_id", kRemindedMessage}, {"remind_type", "2"}, {"student_ids", "null"}}, sender);
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(second.body["remind_number"], 2);
  EXPECT_EQ(remindsOnRecord(), 2);
  auto third = api("POST", "send_clazz_message_remind", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sender);
  EXPECT_EQ(third.status, 403);
  EXPECT_EQ(api("GET", "get_clazz_message_remind", {{"message_id", kRemindedMessage}, {"remind_type", "1"}}, sender)
                .body["remind_number"],
            2);
}

// The "klt" links of a page, each as the parts of its resource specifier split on "_".
std::vector<std::vector<std::string>> kltLinks(const std::string& page) {
  std::vector<std::vector<std::string>> out;
  static const QRegularExpression href(QStringLiteral("href=\"klt:([^\"]*)\""));
  for (auto it = href.globalMatch(QString::fromStdString(page)); it.hasNext();) {
    std::vector<std::string> parts;
    for (const auto& part : it.next().captured(1).split(QLatin1Char('_'))) parts.push_back(part.toStdString());
    out.push_back(parts);
  }
  return out;
}

TEST_F(ConfirmOperationsTest, TheReportPageLinksTheScreensOfItsMessage) {
  const std::string session = sessionOf(kTeacher);
  const std::string homework = "6a0000000000000000000001";
  const std::string topic = "7c0000000000000000000109";  // two children cannot do it
  using Parts = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string message;
    std::vector<Parts> links;
  } cases[] = {
      {"a confirm request", kRemindedMessage, {{"LookMessage"}, {"ConfirmMessage"}}},
      {"a homework", "5e0000000000000000000005",
       {{"LookMessage"}, {"Homework", homework}, {"Topic", topic, homework, "title"}}},
      {"an unknown message", "5e0000000000000000000fff", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The app's report address: its web base (the service's root) and the report's path.
    auto reply = request("GET", "web/message_report", {{"message_id", c.message}, {"session_id", session}});
    ASSERT_EQ(reply.status, 200) << reply.raw;
    EXPECT_NE(reply.raw.find("确认报告"), std::string::npos);
    auto links = kltLinks(reply.raw);
    ASSERT_EQ(links.size(), c.links.size()) << reply.raw;
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (c.links[i][0] == "Topic") {
        // The title is one percent-encoded part: the topic's stem.
        ASSERT_EQ(links[i].size(), 4u);
        EXPECT_EQ(Parts(links[i].begin(), links[i].begin() + 3), Parts(c.links[i].begin(), c.links[i].begin() + 3));
        EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(links[i][3])).toStdString(),
                  "一个书架上层有236本书，下层有185本，一共有多少本？");
        EXPECT_NE(reply.raw.find("（2人）"), std::string::npos);
      } else {
        EXPECT_EQ(links[i], c.links[i]);
      }
    }
  }
}

}  // namespace confirmoperationstest
}  // namespace sandboxtest
