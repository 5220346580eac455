// The answers of reads the sandbox keeps (a page of class messages, the class list): the same request again gets the
// same answer, and after any write, through an operation, a control path or the store itself, the next read
// answers what is stored now.
#include "tests/sandbox/RawClient.h"
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace keptanswerstest {

using KeptAnswersTest = SandboxFixture;

TEST_F(KeptAnswersTest, AKeptReadIsNeverOlderThanTheLastWrite) {
  const std::string teacher = sessionOf(kTeacher), parent = sessionOf(kParent);
  const auto page = [&](const std::string& session) {
    return api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}}, session);
  };
  const auto firstMessage = [](const Answer& a) { return a.body["messages"][0]; };
  // A field of a document changed straight in the store, past every operation.
  const auto setInStore = [&](const std::string& kind, const std::string& id, const std::string& field,
                              const std::string& value) {
    inSandbox([&] {
      Json doc = *server->store().get(kind, id);
      doc[field] = value;
      server->store().put(kind, id, doc);
    });
  };
  struct Case {
    const char* name;
    std::function<Answer()> read;
    std::function<void()> write;
    std::function<void(const Answer&)> check;
  } cases[] = {
      {"a message sent to the class", [&] { return page(parent); }, [&] { sendMessage(teacher, kClassA, "刚发的通知"); },
       [&](const Answer& a) { EXPECT_EQ(firstMessage(a).value("content", ""), "刚发的通知"); }},
      {"the reader confirms a message", [&] { return page(parent); },
       [&] {
         const std::string id = firstMessage(page(parent)).value("oid", "");
         EXPECT_EQ(api("PUT", "confirm_clazz_messages", {{"message_id", id}, {"student_id", kChild}}, parent).status, 200);
       },
       [&](const Answer& a) { EXPECT_EQ(firstMessage(a).value("message_confirm_status", 0), 1); }},
      {"a child renamed in the store", [&] { return page(teacher); },
       [&] { setInStore("students", kChild, "name", "王小涵"); },
       [&](const Answer& a) { EXPECT_NE(a.raw.find("王小涵"), std::string::npos); }},
      {"the class renamed in the store", [&] { return api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, teacher); },
       [&] { setInStore("classes", kClassA, "clazz_name", "三年级二班（新）"); },
       [&](const Answer& a) { EXPECT_NE(a.raw.find("三年级二班（新）"), std::string::npos); }},
      {"the reader's session revoked", [&] { return page(parent); },
       [&] { EXPECT_EQ(request("POST", "control/revoke-session", {{"phone", kParent}}).status, 200); },
       [&](const Answer& a) { EXPECT_EQ(a.status, 401); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer first = c.read();
    ASSERT_EQ(first.status, 200) << first.raw;
    const Answer again = c.read();
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.raw == first.raw);
    c.write();
    const Answer after = c.read();
    EXPECT_FALSE(after.raw == first.raw) << "the answer before the write came again";
    c.check(after);
  }
}

TEST_F(KeptAnswersTest, AnAnswerKeptCompressedGoesPlainToAClientThatTakesNoGzip) {
  const std::string target = "/api/get_clazz_messages?clazz_ids=" + kClassA + "&session_id=" + sessionOf(kTeacher);
  const QByteArray plain = QByteArray::fromStdString("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const QByteArray gzip = QByteArray::fromStdString("GET " + target +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n");
  RawClient client(server->port());
  // Compressed first (and kept so), then asked again without gzip, then with it again.
  for (const auto& [request, compressed] : {std::pair{gzip, true}, std::pair{plain, false}, std::pair{gzip, true}}) {
    client.send(request);
    const auto reply = client.next();
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.head.toLower().contains("content-encoding: gzip"), compressed);
    EXPECT_EQ(reply.body.startsWith("{\"messages\":"), !compressed) << reply.body.left(40).toStdString();
  }
}

}  // namespace keptanswerstest
}  // namespace sandboxtest
