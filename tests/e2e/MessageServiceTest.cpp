// The message service of the real executable after a sign-in: the connection and its headers, heartbeats, a
// pushed class message (receipt, one fetch, the stored message, the badge), reconnection after a drop (three quick
// attempts, then one a minute) and after the network comes back, and what the background and the foreground do to
// the connection and the polling.
#include "platform/device/DeviceInfo.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace messageservicetest {

const std::string kZeros(24, '0');
constexpr std::uint64_t kClassMessagePackage = 0x18c0000000000031ULL;

class MessageServiceTest : public E2eTest {
 protected:
  // A teacher signed in by code with the message service connected. The app's clock has not moved since the
  // connection opened.
  void signInTeacher() {
    ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(server.waitForWsConnections(1, 20s));
    ASSERT_TRUE(app.waitFor([&] { return analytics("ms_did_login") == 1; }));
  }
  std::size_t framesOfType(std::size_t connection, int mainType, int serviceType) {
    std::size_t n = 0;
    for (const auto& f : framesOf(connection)) n += f.header.mainType == mainType && f.header.serviceType == serviceType;
    return n;
  }
  std::size_t heartbeats(std::size_t connection) { return framesOfType(connection, 2, 1); }
  // Connection attempts to the message service: accepted connections and refused handshakes.
  std::size_t attempts() const {
    std::size_t n = server.wsConnectionCount();
    for (const auto& r : server.requests()) n += r.path.rfind("/app/", 0) == 0;
    return n;
  }
  std::size_t analytics(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : app.records().value("analytics", Json::array())) n += e.value("event", "") == name;
    return n;
  }
  std::size_t noticePolls() const { return requestsTo("KLTSystemNoticeService", "get_system_notices").size(); }
};

TEST_F(MessageServiceTest, ConnectsWithTheSessionAndClientHeadersAnswersReadyAndBeatsEveryTwentySeconds) {
  ASSERT_NO_FATAL_FAILURE(signInTeacher());
  const auto& ws = server.wsConnection(0);
  EXPECT_EQ(ws.path, std::string("/app/") + kSession);
  EXPECT_EQ(ws.header("X-CLIENT-ID"), kTeacher);
  EXPECT_EQ(ws.header("X-CLIENT-OS"), device::DeviceInfo::systemName());
  EXPECT_EQ(ws.header("X-CLIENT-OS-VER"), device::DeviceInfo::systemVersion());

  // The server's system-ready message is answered by one request for the offline messages, addressed to zeros.
  // The answer leaves from a queue of the app's own, so it may come after the acknowledgement a barrier asks for:
  // it is awaited, and a barrier after it shows that no second one follows.
  const auto offlineRequests = [&] {
    std::vector<wire::Package> found;
    for (const auto& f : framesOf(0))
      if (f.header.mainType == 3) found.push_back(f);
    return found;
  };
  pushFrame(0, wire::addressed(1, 0, 0x10, kTeacher));
  EXPECT_TRUE(waitUntil([&] { return !offlineRequests().empty(); }));
  frameBarrier(0);
  const auto offline = offlineRequests();
  EXPECT_EQ(offline.size(), 1u);
  for (const auto& f : offline) {
    EXPECT_EQ(f.header.serviceType, 1);
    EXPECT_EQ(f.header.toId, kZeros);
    EXPECT_EQ(f.header.fromId, kTeacher);
  }

  // Heartbeats come 20 s after the open and every 20 s after that. The open falls somewhere in the sign-in's last
  // steps of the app's clock (how far the clock went past it depends on how busy the machine is, and it need not
  // be at the end of a step), so the first beat is awaited a tenth of a second at a time and must come within
  // 20 s; it fell within the last tenth, so 19.8 s later the next is not due yet and 0.3 s more brings it.
  int tenths = 0;
  while (heartbeats(0) == 0 && tenths < 210) {
    app.advance(0.1);
    ++tenths;
    frameBarrier(0);
  }
  EXPECT_EQ(heartbeats(0), 1u);
  EXPECT_LE(tenths, 200);
  app.advance(19.8);
  frameBarrier(0);
  EXPECT_EQ(heartbeats(0), 1u);
  app.advance(0.3);
  EXPECT_TRUE(waitUntil([&] { return heartbeats(0) == 2; }));
  frameBarrier(0);
  EXPECT_EQ(heartbeats(0), 2u);
  for (const auto& f : framesOf(0)) {
    if (f.header.mainType != 2) continue;
    EXPECT_EQ(f.header.fromId, kTeacher);
    EXPECT_TRUE(f.body.empty());
  }
}

TEST_F(MessageServiceTest, PushedClassMessageIsReceiptedFetchedOnceStoredAndCountedOnTheBadge) {
  answer("GET", "KLTMessageService", "get_message_object_show",
         fixture::Reply::json({{"oid", "m9"},
                               {"clazz_id", "c1"},
                               {"content", "明天下午开家长会"},
                               {"created_at", 1'767'225'000'000},
                               {"send_user_id", "aaaaaaaaaaaaaaaaaaaaaaaa"},
                               {"send_user_name", "周建国"},
                               {"confirm_status", 0},
                               {"message_show_type", 10}}));
  ASSERT_NO_FATAL_FAILURE(signInTeacher());
  auto header = wire::addressed(30, 1, kClassMessagePackage, kTeacher);
  header.dataType = 2;
  header.groupId = "bbbbbbbbbbbbbbbbbbbbbbbb";
  pushFrame(0, header,
            Json{{"version", "1.0.0"},
                 {"n_type", 3001},
                 {"n_data", {{"message_id", "m9"}, {"clazz_id", "c1"}}},
                 {"from_id", "aaaaaaaaaaaaaaaaaaaaaaaa"},
                 {"group_id", "bbbbbbbbbbbbbbbbbbbbbbbb"}}
                .dump());

  // Its receipt: the package's header marked as received, without a body.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& f : framesOf(0))
      if (f.header.pkgId == kClassMessagePackage) return true;
    return false;
  }));
  for (const auto& f : framesOf(0)) {
    if (f.header.pkgId != kClassMessagePackage) continue;
    EXPECT_EQ(f.header.metaType & 0x4000u, 0x4000u);
    EXPECT_EQ(f.header.mainType, 30);
    EXPECT_TRUE(f.body.empty());
  }
  // The acknowledgement request of the server is answered with its own body.
  frameBarrier(0);

  // One fetch of the message object, with the session.
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTMessageService", "get_message_object_show").empty(); }));
  const auto fetch = requestsTo("KLTMessageService", "get_message_object_show").front();
  EXPECT_EQ(fetch.method, "GET");
  EXPECT_EQ(fetch.queryItem("message_id"), "m9");
  EXPECT_EQ(fetch.queryItem("session_id"), kSession);

  // Stored for the signed-in user and counted as unread.
  EXPECT_TRUE(app.waitFor([&] {
    const auto rows = queryStore(app.storePath(), "SELECT user_id, clazz_id, content FROM KLTMessageEntity WHERE oid = 'm9'");
    return rows.size() == 1 && rows[0].at("user_id") == kTeacher && rows[0].at("clazz_id") == "c1" &&
           rows[0].at("content") == "明天下午开家长会";
  }));
  EXPECT_TRUE(app.waitFor([&] {
    const auto rows = queryStore(app.storePath(), std::string("SELECT unread_message_count FROM KLTReadEntity WHERE "
                                                              "clazz_id = 'c1' AND user_id = '") + kTeacher + "'");
    return rows.size() == 1 && rows[0].at("unread_message_count") == "1";
  }));

  // Leaving the app shows the unread count on the icon; coming back clears it.
  app.lifecycle("background");
  EXPECT_EQ(app.records().value("badge", -1), 1);
  app.lifecycle("foreground");
  EXPECT_EQ(app.records().value("badge", -1), 0);
  EXPECT_EQ(requestsTo("KLTMessageService", "get_message_object_show").size(), 1u);
}

TEST_F(MessageServiceTest, ADroppedSocketIsReconnectedOnScheduleAndTheNetworkComingBackReconnects) {
  ASSERT_NO_FATAL_FAILURE(signInTeacher());
  server.rejectWebSockets(503);
  server.wsDrop(0);
  ASSERT_TRUE(app.waitFor([&] { return analytics("ms_disconnect") == 1; }));
  const std::size_t base = attempts();

  // Three quick attempts, 10, 13 and 16 seconds after each failure, then one a minute.
  const double delays[] = {10, 13, 16, 60};
  for (std::size_t i = 0; i < std::size(delays); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    app.advance(delays[i] - 1);
    EXPECT_EQ(attempts(), base + i) << "too early";
    app.advance(1);
    EXPECT_TRUE(waitUntil([&] { return attempts() == base + i + 1; }));
    ASSERT_TRUE(app.waitFor([&] { return analytics("ms_disconnect") == i + 2; }));
  }

  // The network coming back tries again at once.
  server.acceptWebSockets();
  const std::size_t logins = analytics("ms_did_login");
  app.setNetwork(false);
  app.setNetwork(true);
  ASSERT_TRUE(server.waitForWsConnections(2, 20s));
  EXPECT_EQ(server.wsConnection(1).path, std::string("/app/") + kSession);
  // The app's side of the connection is open too.
  ASSERT_TRUE(app.waitFor([&] { return analytics("ms_did_login") > logins; }));

  // Losing the network closes the connection and nothing is tried until it comes back.
  app.setNetwork(false);
  EXPECT_TRUE(waitUntil([&] { return !server.wsConnection(1).open; }));
  app.advance(60);
  EXPECT_EQ(server.wsConnectionCount(), 2u);
  app.setNetwork(true);
  ASSERT_TRUE(server.waitForWsConnections(3, 20s));
  EXPECT_EQ(server.wsConnection(2).path, std::string("/app/") + kSession);
}

TEST_F(MessageServiceTest, BackgroundClosesAndStopsPollingForegroundPollsAtOnceAndReconnects) {
  ASSERT_NO_FATAL_FAILURE(signInTeacher());
  // The notices are polled at the sign-in and every 600 s while the app is active. A loop's first run is due at
  // once; it fires when the clock is asked, which advancing by nothing does.
  ASSERT_TRUE(app.advanceUntil([&] { return noticePolls() == 1; }, 0));
  app.advance(600);
  EXPECT_TRUE(waitUntil([&] { return noticePolls() == 2; }));

  const Json background = app.lifecycle("background");
  EXPECT_EQ(background.value("state", ""), "background");
  EXPECT_TRUE(waitUntil([&] { return !server.wsConnection(0).open; }));
  app.advance(1200);
  EXPECT_EQ(noticePolls(), 2u);
  EXPECT_EQ(server.wsConnectionCount(), 1u);

  const Json foreground = app.lifecycle("foreground");
  EXPECT_EQ(foreground.value("state", ""), "active");
  EXPECT_TRUE(app.advanceUntil([&] { return noticePolls() == 3; }, 0));
  ASSERT_TRUE(server.waitForWsConnections(2, 20s));
  EXPECT_EQ(server.wsConnection(1).path, std::string("/app/") + kSession);
  EXPECT_EQ(noticePolls(), 3u);
  EXPECT_EQ(requestsTo("KLTSystemNoticeService", "get_system_notices").back().queryItem("session_id"), kSession);
}

}  // namespace messageservicetest
}  // namespace e2e
