// The fixture server on its own, spoken to with raw sockets: keep-alive and pipelined requests, chunked bodies,
// held and queued replies, and WebSocket framing the client library does not produce (fragments, pings).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTcpSocket>

#include "platform/dispatch/Dispatch.h"
#include "tests/support/FixtureServer.h"

namespace fixtureservertest {

using fixture::FixtureServer;
using fixture::Reply;

// A raw client socket whose received bytes accumulate in `received`.
struct RawClient {
  QTcpSocket socket;
  QByteArray received;

  explicit RawClient(std::uint16_t port) {
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    socket.connectToHost("127.0.0.1", port);
  }
  void send(const QByteArray& data) { socket.write(data); }
  bool waitFor(const QByteArray& text, int count = 1) {
    return dispatch::runMainUntil([&] { return received.count(text) >= count; });
  }
};

TEST(FixtureServerTest, PipelinedKeepAliveRequestsAreAnsweredInOrderWithChunkedBodies) {
  FixtureServer server;
  server.route("POST", "/echo", [](const fixture::RecordedRequest& r) { return Reply::text("got:" + r.body); });
  server.enqueue("GET", "/first", Reply::text("held").held());
  server.route("GET", "/first", Reply::text("later"));
  RawClient client(server.port());
  client.send(
      "GET /first?x=%E4%B8%AD&y=a+b HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
      "5\r\na=1&b\r\n5\r\n=%26x\r\n0\r\n\r\n"
      "GET /first HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(dispatch::runMainUntil([&] { return server.heldCount() == 1; }));
  // Nothing may overtake the held reply on the same connection: the order of the replies below shows whether one
  // went out early.
  EXPECT_TRUE(client.received.isEmpty());
  EXPECT_EQ(server.releaseHeld(), 1u);
  ASSERT_TRUE(client.waitFor("HTTP/1.1", 4));
  const QByteArray all = client.received;
  const qsizetype held = all.indexOf("held"), echo = all.indexOf("got:a=1&b=%26x"), later = all.indexOf("later"),
                  missing = all.indexOf("no route");
  EXPECT_TRUE(held >= 0 && echo > held && later > echo && missing > later) << all.toStdString();
  EXPECT_TRUE(all.contains("HTTP/1.1 404 Not Found"));

  ASSERT_EQ(server.requestCount(), 4u);
  const auto& first = server.requests()[0];
  EXPECT_EQ(first.queryItems, (fixture::Pairs{{"x", "中"}, {"y", "a b"}}));
  EXPECT_EQ(first.query, "x=%E4%B8%AD&y=a+b");
  const auto& posted = server.requests()[1];
  EXPECT_EQ(posted.body, "a=1&b=%26x");
  EXPECT_EQ(posted.formFields, (fixture::Pairs{{"a", "1"}, {"b", "&x"}}));
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(FixtureServerTest, DelayedRepliesWaitWithoutHoldingOtherConnections) {
  FixtureServer server;
  Reply slow = Reply::text("slow");
  // The delay runs on the wall clock: long enough that the fast reply comes first even while a busy machine holds
  // this process back for a while (with 150 ms, it once did not).
  slow.delay = std::chrono::seconds(1);
  server.route("GET", "/slow", slow);
  server.route("GET", "/fast", Reply::text("fast"));
  RawClient a(server.port()), b(server.port());
  a.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(server.waitForRequests(1));
  b.send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(b.waitFor("fast"));
  EXPECT_FALSE(a.received.contains("slow"));
  EXPECT_TRUE(a.waitFor("slow"));
}

TEST(FixtureServerTest, WebSocketFramesAreJoinedAndPingsAnswered) {
  FixtureServer server;
  RawClient client(server.port());
  const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
  client.send("GET /app/s1?v=2 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\nX-CLIENT-ID: abc\r\n\r\n");
  ASSERT_TRUE(client.waitFor("\r\n\r\n"));
  EXPECT_TRUE(client.received.startsWith("HTTP/1.1 101"));
  // The accept value every client checks (RFC 6455's own example).
  EXPECT_TRUE(client.received.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
  client.received.clear();

  auto masked = [](int first, const QByteArray& payload) {
    QByteArray frame;
    frame.append(static_cast<char>(first));
    frame.append(static_cast<char>(0x80 | payload.size()));
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(static_cast<char>(payload[i] ^ mask[i % 4]));
    return frame;
  };
  // A binary message in two fragments with a ping between them, then a text message.
  client.send(masked(0x02, "frag") + masked(0x89, "hi") + masked(0x80, "ment") + masked(0x81, "text"));
  ASSERT_TRUE(server.waitForFrames(0, 2));
  const auto& info = server.wsConnection(0);
  EXPECT_EQ(info.path, "/app/s1");
  EXPECT_EQ(info.query, "v=2");
  EXPECT_EQ(info.header("X-CLIENT-ID"), "abc");
  ASSERT_EQ(info.received.size(), 2u);
  EXPECT_EQ(info.received[0].data, "fragment");
  EXPECT_TRUE(info.received[0].binary);
  EXPECT_EQ(info.received[1].data, "text");
  EXPECT_FALSE(info.received[1].binary);
  ASSERT_TRUE(client.waitFor("hi"));
  EXPECT_EQ(client.received, QByteArray("\x8a\x02hi", 4));  // the pong, unmasked

  client.received.clear();
  client.send(masked(0x88, QByteArray("\x0f\xa0", 2) + "bye"));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return !server.wsConnection(0).open; }));
  EXPECT_EQ(server.wsConnection(0).closeCode, 4000);
  EXPECT_EQ(server.wsConnection(0).closeReason, "bye");
  EXPECT_TRUE(client.waitFor(QByteArray("\x88\x02\x0f\xa0", 4)));  // the close echoed
}

}  // namespace fixtureservertest
