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

// A page of messages is joined from each message's record kept as text: for every message and every reader, the
// kept text is the record built afresh, byte for byte, before and after each kind of write a record shows.
TEST_F(KeptAnswersTest, AMessageRecordKeptAsTextIsTheRecordBuiltAfresh) {
  const std::string parent = sessionOf(kParent);
  const Json sent = sendMessage(sessionOf(kTeacher), kClassA, "请确认");
  const std::string sentId = sent.value("oid", "");
  // A message's record as the page takes it (on the sandbox's thread): its text, and its gzip member inflated.
  const auto recordTexts = [&](const Json& message, const std::string& reader) {
    std::string text;
    wire::GzipJoin gzipped;
    server->service().appendMessageRecord(message, reader, text, gzipped);
    const auto inflated = wire::inflate(wire::bytesOf(gzipped.finish()));
    return std::pair{text, inflated ? wire::textOf(*inflated) : std::string("(not a gzip member)")};
  };
  // A confirmation through the operation, then writes straight to the store: a child's name, the message's words,
  // a new child of the class, and a transaction rolled back.
  const auto changeInStore = [&](const std::string& kind, const std::string& id, const std::function<void(Json&)>& change) {
    inSandbox([&] {
      Json doc = server->store().get(kind, id).value_or(Json::object());
      change(doc);
      server->store().put(kind, id, doc);
    });
  };
  struct Case {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"as seeded", [] {}},
      {"the parent confirms",
       [&] {
         EXPECT_EQ(api("PUT", "confirm_clazz_messages", {{"message_id", sentId}, {"student_id", kChild}}, parent).status, 200);
       }},
      {"a child renamed", [&] { changeInStore("students", kChild, [](Json& d) { d["name"] = "王小涵"; }); }},
      {"the message's words changed", [&] { changeInStore("messages", sentId, [](Json& d) { d["content"] = "改过的"; }); }},
      {"a child joins the class",
       [&] {
         changeInStore("students", "5d0000000000000000000099", [](Json& d) {
           d = Json{{"oid", "5d0000000000000000000099"}, {"name", "新同学"}, {"parent_id", "5a0000000000000000000099"},
                    {"clazz_ids", {kClassA}}};
         });
       }},
      {"a rolled-back change of the message",
       [&] {
         inSandbox([&] {
           auto& store = server->store();
           store.begin();
           Json doc = *store.get("messages", sentId);
           doc["content"] = "不该留下";
           store.put("messages", sentId, doc);
           EXPECT_NE(recordTexts(*store.find("messages", sentId), "").first.find("不该留下"), std::string::npos);
           store.rollback();
           EXPECT_EQ(store.find("messages", sentId)->value("content", ""), "改过的");
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    inSandbox([&] {
      auto& school = server->service();
      std::vector<std::string> readers{""};
      for (const auto& phone : {kTeacher, kTeacher2, kParent, kParent2}) readers.push_back(*school.userIdOfPhone(phone));
      for (const auto& [id, message] : server->store().all("messages")) {
        for (const auto& reader : readers) {
          const std::string fresh = school.messageRecord(message, reader).dump();
          // Made and kept, then read from what was kept; plain and deflated.
          for (int time = 0; time < 2; ++time) {
            const auto [text, inflated] = recordTexts(message, reader);
            ASSERT_EQ(text, fresh) << id << " for " << reader;
            ASSERT_EQ(inflated, fresh) << id << " for " << reader;
          }
        }
      }
    });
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
