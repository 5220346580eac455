// Bad requests and scripted faults: every one gets an error status with a text (or the connection ends), the
// server keeps answering, and each request leaves one log line.
#include <QTcpSocket>

#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace badinputtest {

using BadInputTest = SandboxFixture;

TEST_F(BadInputTest, BadRequestsGetAnErrorWithATextAndOneLogLineEach) {
  const std::string session = sessionOf(kTeacher);
  log.clear();
  struct Case {
    const char* name;
    std::string method, path;
    QByteArray body;
    QByteArray type;
    int status;
  } cases[] = {
      {"unknown path", "GET", "nothing/at/all", {}, {}, 404},
      {"unknown operation", "GET", "api/", {}, {}, 404},
      {"oversized body", "POST", "api/send_feedbacks", QByteArray(70 * 1024, 'a'), "application/x-www-form-urlencoded", 413},
      {"form of bad escapes", "POST", "api/send_feedbacks", "%%%=%zz&session_id=" + QByteArray::fromStdString(session),
       "application/x-www-form-urlencoded", 400},
      {"wrong-typed integer", "GET", "api/get_activities?user_type=%E4%B8%80&session_id=" + session, {}, {}, 400},
      {"huge integer", "GET", "api/get_activities?user_type=99999999999999999999999&session_id=" + session, {}, {}, 400},
      {"multipart without boundary", "POST", "api/send_feedbacks", "--x\r\n", "multipart/form-data", 401},
      {"control with GET", "GET", "control/post", {}, {}, 405},
      {"unknown control", "POST", "control/nothing", "", "application/x-www-form-urlencoded", 404},
      {"unknown fault mode", "POST", "control/fault", "path=/api/x&mode=melt", "application/x-www-form-urlencoded", 400},
      {"post as unknown phone", "POST", "control/post", "as=1&class=300201&text=x", "application/x-www-form-urlencoded", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = request(c.method, c.path, {}, c.body, c.type);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.raw;
  }
  EXPECT_EQ(log.size(), std::size(cases));
  EXPECT_EQ(api("GET", "get_activities", {{"user_type", "25"}}, session).status, 200);
}

TEST_F(BadInputTest, ABodyDeclaredTooLargeIsRefusedBeforeItIsSent) {
  // The head alone declares 300 MB; none of the body ever comes. The answer cannot wait for it.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server->port());
  ASSERT_TRUE(dispatch::runMainUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  log.clear();
  socket.write("POST /api/send_feedbacks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 314572800\r\n\r\n");
  QByteArray answer;
  ASSERT_TRUE(dispatch::runMainUntil([&] {
    answer += socket.readAll();
    return answer.contains("\r\n\r\n{") && answer.endsWith("}");
  })) << answer.toStdString();
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.toStdString();
  const Json body = Json::parse(answer.mid(answer.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
  EXPECT_FALSE(body.value("error", "").empty()) << answer.toStdString();
  // What the client sends on is dropped, and the refusal is the request's one log line.
  socket.write(QByteArray(256 * 1024, 'a'));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return socket.bytesToWrite() == 0; }));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"POST /api/send_feedbacks -> 413 (0 ms)"}));

  // Requests of a declared length within the limit follow one another on one connection; a body is never taken
  // for a head, even one that reads like a head declaring too much.
  QTcpSocket kept;
  kept.connectToHost(QHostAddress::LocalHost, server->port());
  ASSERT_TRUE(dispatch::runMainUntil([&] { return kept.state() == QAbstractSocket::ConnectedState; }));
  const std::string session = sessionOf(kTeacher);
  const QByteArray form = "content=x\r\nContent-Length: 999999999\r\n\r\n" + QByteArray(40 * 1024, 'x') +
                          "&session_id=" + QByteArray::fromStdString(session);
  const QByteArray feedback = "POST /api/send_feedbacks HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               QByteArray::number(form.size()) + "\r\n\r\n" + form;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    kept.write(feedback);
    QByteArray reply;
    ASSERT_TRUE(dispatch::runMainUntil([&] {
      reply += kept.readAll();
      return reply.contains("\r\n\r\n{") && reply.endsWith("}");
    })) << reply.toStdString();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 ")) << reply.toStdString();
  }
}

TEST_F(BadInputTest, ScriptedFaultsHitOnlyTheirPathUntilSwitchedOff) {
  const std::string session = sessionOf(kTeacher);
  auto fault = [&](const std::string& mode) {
    auto set = request("POST", "control/fault", {{"path", "/api/get_activities"}, {"mode", mode}});
    ASSERT_EQ(set.status, 200) << set.raw;
  };
  auto activities = [&](int timeoutMs = 0) {
    return request("GET", "api/get_activities", {{"user_type", "75"}, {"session_id", session}}, {}, {}, timeoutMs);
  };
  fault("non-JSON");
  auto nonJson = activities();
  EXPECT_EQ(nonJson.status, 200);
  EXPECT_TRUE(nonJson.body.is_null());
  fault("null");
  EXPECT_EQ(activities().raw, "null");
  fault("wrong-types");
  auto wrong = activities();
  EXPECT_EQ(wrong.status, 200);
  EXPECT_TRUE(wrong.body["activities"].is_object()) << wrong.raw;
  fault("500");
  EXPECT_EQ(activities().status, 500);
  fault("reset");
  EXPECT_EQ(activities().status, 0);
  fault("hang");
  EXPECT_EQ(activities(300).status, 0);  // given up by the client; the server never answered
  // A connection whose request hangs stays open without an answer until its client goes.
  QTcpSocket held;
  held.connectToHost(QHostAddress::LocalHost, server->port());
  ASSERT_TRUE(dispatch::runMainUntil([&] { return held.state() == QAbstractSocket::ConnectedState; }));
  log.clear();
  held.write("GET /api/get_activities HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(dispatch::runMainUntil([&] { return log.has("-> hang"); }));

  // Other paths were never touched, and "off" restores the operation.
  EXPECT_EQ(api("GET", "getCurrentUserClassList", {{"user_type", "75"}}, session).status, 200);
  fault("off");
  EXPECT_EQ(activities().status, 200);
  EXPECT_EQ(held.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(held.bytesAvailable(), 0);
}

}  // namespace badinputtest
}  // namespace sandboxtest
