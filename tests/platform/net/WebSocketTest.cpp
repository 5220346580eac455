// The WebSocket client against the fixture server: handshake headers, frames both ways, closes from either
// side, failures, sends from other threads and the end of the socket object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Transport.h"
#include "platform/net/WebSocket.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/FixtureServer.h"

namespace websockettest {

using fixture::FixtureServer;
using net::ReadyState;
using net::WebSocket;

// Records every event of one socket, checking each arrives on the main thread.
struct Recorder {
  int opens = 0;
  std::vector<std::pair<std::string, bool>> messages;  // data, isText
  std::vector<foundation::Error> failures;
  struct Close {
    int code;
    std::string reason;
    bool clean;
  };
  std::vector<Close> closes;
  std::vector<std::string> pongs;

  // The callbacks keep a plain pointer to this recorder, so it must stay alive and in place for as
  // long as the socket can still report to it.
  net::WebSocketListener listener() {
    net::WebSocketListener l;
    l.onOpen = [this] {
      EXPECT_TRUE(dispatch::isMainThread());
      ++opens;
    };
    l.onMessage = [this](const foundation::Bytes& data, bool isText) {
      EXPECT_TRUE(dispatch::isMainThread());
      messages.emplace_back(std::string(data.begin(), data.end()), isText);
    };
    l.onFail = [this](const foundation::Error& e) {
      EXPECT_TRUE(dispatch::isMainThread());
      failures.push_back(e);
    };
    l.onClose = [this](int code, const std::string& reason, bool clean) {
      EXPECT_TRUE(dispatch::isMainThread());
      closes.push_back({code, reason, clean});
    };
    l.onPong = [this](const foundation::Bytes& payload) { pongs.emplace_back(payload.begin(), payload.end()); };
    return l;
  }
  // True after either kind of ending. Waits use it instead of checking one list, so a failure
  // where a close was expected ends the wait at once and the checks after it show what came.
  bool ended() const { return !failures.empty() || !closes.empty(); }
  // Counts failures and closes together, so a test that expects 1 also catches a failure followed
  // by a close, which neither list would show alone.
  std::size_t finalEvents() const { return failures.size() + closes.size(); }
};

class WebSocketTest : public testing::Test {
 protected:
  FixtureServer server;
  Recorder events;

  // Opens a socket to the fixture server and returns once it is open. The listener is set before
  // open() so that no event can come ahead of it. The checks are EXPECT because gtest's ASSERT
  // macros need a function that returns nothing, and this one returns the socket.
  std::shared_ptr<WebSocket> openSocket(const std::string& path = "/app/session-1", net::Headers headers = {}) {
    auto socket = WebSocket::create(server.wsUrl(path), std::move(headers));
    socket->setListener(events.listener());
    // A socket counts as Connecting from its creation, even before open() is called.
    EXPECT_EQ(socket->readyState(), ReadyState::Connecting);
    socket->open();
    // A final event also ends the wait, so a refused handshake fails on the next check instead of
    // running into the time limit.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return events.opens == 1 || events.ended(); }));
    EXPECT_EQ(events.opens, 1);
    EXPECT_EQ(socket->readyState(), ReadyState::Open);
    return socket;
  }

  // Waits until the server has seen every connection end, the last thing a client socket does, then runs what the
  // main queue still holds: an event wrongly reported late (a second final event, a message after the end) shows by
  // then.
  void settle() { settle(server); }
  // Takes the server as a parameter so that a test with a server of its own can use it. With no
  // connections the loop finds nothing open and the wait ends at once, which leaves just the
  // drain.
  static void settle(FixtureServer& s) {
    EXPECT_TRUE(dispatch::runMainUntil([&] {
      for (std::size_t i = 0; i < s.wsConnectionCount(); ++i) {
        if (s.wsConnection(i).open) return false;
      }
      return true;
    }));
    dispatch::drain();
  }
};

TEST_F(WebSocketTest, OpensWithTheGivenPathAndHeaders) {
  // The query is part of the path given here, and the server reports the two apart: "/app/abc123"
  // and "x=1". The Chinese name checks that a header value outside ASCII arrives byte for byte.
  auto socket = openSocket("/app/abc123?x=1", {{"X-CLIENT-OS", "iOS"}, {"X-CLIENT-ID", "5f1e"}, {"X-Name", "中文"}});
  ASSERT_EQ(server.wsConnectionCount(), 1u);
  const auto& info = server.wsConnection(0);
  EXPECT_EQ(info.path, "/app/abc123");
  EXPECT_EQ(info.query, "x=1");
  EXPECT_EQ(info.header("X-CLIENT-OS"), "iOS");
  EXPECT_EQ(info.header("X-CLIENT-ID"), "5f1e");
  EXPECT_EQ(info.header("X-Name"), "中文");
  EXPECT_TRUE(info.open);
}

TEST_F(WebSocketTest, BinaryAndTextMessagesOfAnySizeAndContentRoundTrip) {
  server.setEcho(true);
  auto socket = openSocket();
  // All 256 byte values, among them the zero byte and sequences that are not valid UTF-8, which a
  // binary message must carry unchanged.
  std::string everyByte;
  for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
  // 3,145,745 bytes, an uneven size. Since 31 is odd, i * 31 runs through all 256 byte values
  // before it repeats, so a lost or shifted piece shows up in the comparison.
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31);
  // The sizes sit at the steps of the frame format: 125 is the largest length held in the short
  // field, 126 the first that needs the 16-bit one, and 70,000 is past 65,535 and needs the 64-bit
  // one. The empty message must arrive too.
  const std::vector<std::string> payloads = {everyByte, "", std::string(125, 'a'), std::string(126, 'b'),
                                             std::string(70'000, 'c'), large};
  // Everything is sent before the first wait, so the comparison by index below also checks that
  // the order is kept in both directions.
  for (const auto& p : payloads) socket->sendBinary(foundation::Bytes(p.begin(), p.end()));
  socket->sendText("你好 text");
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.messages.size() == payloads.size() + 1; }));
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(server.wsConnection(0).received[i].data, payloads[i]);
    EXPECT_TRUE(server.wsConnection(0).received[i].binary);
    EXPECT_EQ(events.messages[i].first, payloads[i]);
    EXPECT_FALSE(events.messages[i].second);
  }
  EXPECT_EQ(events.messages.back(), std::make_pair(std::string("你好 text"), true));
  EXPECT_FALSE(server.wsConnection(0).received.back().binary);

  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  server.wsSendBinary(0, std::string("\x00\xff\x10", 3));
  server.wsSendText(0, "server text");
  // Six payloads and one text were echoed, so the two messages from the server bring the count to
  // 9, at indexes 7 and 8.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.messages.size() == payloads.size() + 3; }));
  EXPECT_EQ(events.messages[payloads.size() + 1], std::make_pair(std::string("\x00\xff\x10", 3), false));
  EXPECT_EQ(events.messages[payloads.size() + 2], std::make_pair(std::string("server text"), true));

  // A pong carries the payload of the ping it answers, so the byte sent here must come back.
  socket->ping(foundation::Bytes{'p'});
  ASSERT_TRUE(dispatch::runMainUntil([&] { return !events.pongs.empty(); }));
  EXPECT_EQ(events.pongs[0], "p");
}

TEST_F(WebSocketTest, ServerCloseIsReportedWithCodeAndReasonOnce) {
  auto socket = openSocket();
  server.wsClose(0, 4001, "signed in elsewhere");
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.ended(); }));
  // Lets a late second event arrive before the events are counted.
  settle();
  ASSERT_EQ(events.finalEvents(), 1u);
  ASSERT_EQ(events.closes.size(), 1u);
  EXPECT_EQ(events.closes[0].code, 4001);
  EXPECT_EQ(events.closes[0].reason, "signed in elsewhere");
  EXPECT_TRUE(events.closes[0].clean);
  EXPECT_EQ(socket->readyState(), ReadyState::Closed);
  // The client answered the close with the same code.
  EXPECT_EQ(server.wsConnection(0).closeCode, 4001);
}

TEST_F(WebSocketTest, ClientCloseSendsCodeAndReasonThenReportsTheClose) {
  auto socket = openSocket();
  socket->close(net::kCloseNormal, "bye");
  // The state changes inside close(), before the server has answered. That is what makes the send
  // on the next line too late.
  EXPECT_EQ(socket->readyState(), ReadyState::Closing);
  socket->sendBinary(foundation::Bytes{'x'});  // too late: dropped
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.ended(); }));
  ASSERT_EQ(events.closes.size(), 1u);
  EXPECT_EQ(events.closes[0].code, 1000);
  EXPECT_TRUE(events.failures.empty());
  EXPECT_EQ(socket->readyState(), ReadyState::Closed);
  EXPECT_EQ(server.wsConnection(0).closeCode, 1000);
  EXPECT_EQ(server.wsConnection(0).closeReason, "bye");
  // Shows that the byte sent after close() never reached the server.
  EXPECT_TRUE(server.wsConnection(0).received.empty());
}

TEST_F(WebSocketTest, FailuresToConnectAndDropsAreReportedAsFailures) {
  struct Case {
    const char* name;
    std::function<std::string(FixtureServer&)> prepare;  // returns the URL to open
    net::ErrorCode code;
  };
  const Case cases[] = {
      {"closed port",
       [](FixtureServer& s) {
         // The URL is taken before the server closes, so it names a port where nothing listens any
         // more.
         auto url = s.wsUrl("/app");
         s.close();
         return url;
       },
       net::ErrorCode::CannotConnect},
      {"handshake refused",
       [](FixtureServer& s) {
         s.rejectWebSockets(403);
         return s.wsUrl("/app");
       },
       net::ErrorCode::ProtocolError},
      {"not a WebSocket URL", [](FixtureServer& s) { return s.url("/app"); }, net::ErrorCode::BadURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server and a recorder for each case, so that every count starts from zero and a closed or
    // refusing server does not affect the next case.
    FixtureServer local;
    Recorder recorder;
    auto socket = WebSocket::create(c.prepare(local));
    socket->setListener(recorder.listener());
    socket->open();
    ASSERT_TRUE(dispatch::runMainUntil([&] { return recorder.ended(); }));
    settle(local);
    EXPECT_EQ(recorder.opens, 0);
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_TRUE(recorder.closes.empty());
    EXPECT_EQ(recorder.failures[0].domain, net::kErrorDomain);
    EXPECT_EQ(recorder.failures[0].code, static_cast<std::int64_t>(c.code)) << recorder.failures[0].description;
    EXPECT_FALSE(recorder.failures[0].description.empty());
    EXPECT_EQ(socket->readyState(), ReadyState::Closed);
  }
}

TEST_F(WebSocketTest, AMessagePastTheLargestPackageClosesTheConnectionWith1009) {
  auto socket = openSocket();
  // One byte past the limit, the smallest message that must be refused.
  server.wsSendBinary(0, std::string(net::transport::kMaxMessageBytes + 1, 'x'));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.ended(); }));
  settle();
  EXPECT_TRUE(events.messages.empty());
  // One final event of either kind is accepted here; the close code is checked on the server's
  // side.
  EXPECT_EQ(events.finalEvents(), 1u);
  EXPECT_EQ(server.wsConnection(0).closeCode, net::kCloseTooBig);
  EXPECT_EQ(socket->readyState(), ReadyState::Closed);
}

TEST_F(WebSocketTest, ADroppedConnectionIsAFailure) {
  auto socket = openSocket();
  server.wsDrop(0);
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.ended(); }));
  settle();
  ASSERT_EQ(events.failures.size(), 1u);
  // A lost connection must not be reported a second time as a close.
  EXPECT_TRUE(events.closes.empty());
  EXPECT_EQ(events.failures[0].code, static_cast<std::int64_t>(net::ErrorCode::ConnectionLost));
  EXPECT_EQ(socket->readyState(), ReadyState::Closed);
}

TEST_F(WebSocketTest, SendsFromOtherThreadsArriveInOrderPerThread) {
  auto socket = openSocket();
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread holds its own share of the socket. The main thread is blocked in the joins
    // meanwhile, so a send must not wait for it.
    threads.emplace_back([socket, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        socket->sendBinary(foundation::Bytes(text.begin(), text.end()));
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(server.waitForFrames(0, kThreads * kEach));
  // The number expected next from each thread. Frames of different threads may mix: "2:0", "0:0",
  // "2:1" passes, with next[2] going 0, 1, 2. A frame missing, doubled or out of order within its
  // thread breaks the match.
  std::vector<int> next(kThreads, 0);
  for (const auto& frame : server.wsConnection(0).received) {
    const int t = std::stoi(frame.data.substr(0, frame.data.find(':')));
    EXPECT_EQ(frame.data, std::to_string(t) + ":" + std::to_string(next[t]));
    ++next[t];
  }
}

TEST_F(WebSocketTest, SendingBeforeOpenIsDroppedAndOnlyTheFirstOpenCounts) {
  auto socket = WebSocket::create(server.wsUrl("/app"));
  socket->setListener(events.listener());
  socket->sendBinary(foundation::Bytes{'e', 'a', 'r', 'l', 'y'});
  socket->open();
  socket->open();
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.opens == 1; }));
  socket->sendBinary(foundation::Bytes{'o', 'k'});
  // A frame sent later arrives after anything the early calls might wrongly have sent.
  socket->sendBinary(foundation::Bytes{'l', 'a', 't', 'e', 'r'});
  ASSERT_TRUE(server.waitForFrames(0, 2));
  // The second open() made no second connection.
  EXPECT_EQ(server.wsConnectionCount(), 1u);
  ASSERT_EQ(server.wsConnection(0).received.size(), 2u);
  EXPECT_EQ(server.wsConnection(0).received[0].data, "ok");
}

TEST_F(WebSocketTest, DetachedOrDestroyedSocketsReportNothingMore) {
  {
    auto socket = openSocket();
    // An empty listener detaches the recorder while the socket itself lives on; its state must
    // still reach Closed below.
    socket->setListener({});
    server.wsSendBinary(0, "ignored");
    server.wsClose(0, 1000, "");
    settle();
    EXPECT_TRUE(events.messages.empty());
    EXPECT_FALSE(events.ended());
    EXPECT_EQ(socket->readyState(), ReadyState::Closed);
  }
  Recorder second;
  auto socket = WebSocket::create(server.wsUrl("/app"));
  socket->setListener(second.listener());
  socket->open();
  ASSERT_TRUE(dispatch::runMainUntil([&] { return second.opens == 1; }));
  // Dropped from another thread: the server sees "going away", the listener hears nothing.
  std::thread([s = std::move(socket)]() mutable { s.reset(); }).join();
  // The listener stays silent, so the wait watches the server. This is its second connection,
  // hence index 1.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return server.wsConnection(1).closeCode.has_value(); }));
  EXPECT_EQ(server.wsConnection(1).closeCode, net::kCloseGoingAway);
  settle();
  EXPECT_FALSE(second.ended());
}

TEST_F(WebSocketTest, ClosingBeforeTheHandshakeEndsAsAnUncleanClose) {
  server.rejectWebSockets(403);  // never opens; but close() comes first
  auto socket = WebSocket::create(server.wsUrl("/app"));
  socket->setListener(events.listener());
  socket->open();
  socket->close(4000, "changed my mind");
  EXPECT_FALSE(events.ended());  // reported later, not inside close()
  ASSERT_TRUE(dispatch::runMainUntil([&] { return events.ended(); }));
  settle();
  ASSERT_EQ(events.closes.size(), 1u);
  // The code is the one given to close(), as no connection was there to bring one from the server.
  // The refused handshake must not add a failure.
  EXPECT_EQ(events.closes[0].code, 4000);
  EXPECT_FALSE(events.closes[0].clean);
  EXPECT_TRUE(events.failures.empty());
  EXPECT_EQ(socket->readyState(), ReadyState::Closed);
}

}  // namespace websockettest
