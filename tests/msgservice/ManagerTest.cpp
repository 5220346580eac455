// The connection manager against the fixture server's WebSocket endpoint: the connection request, every package
// kind both ways, heartbeats, acknowledgements, reconnection, sign-in elsewhere and the application's background.
// Frames are read and written with the test-side codec; timers run on the virtual clock.
#include <gtest/gtest.h>

#include "Recorders.h"
#include "WireCodec.h"
#include "msgservice/AutoConnectManager.h"
#include "msgservice/Ciphers.h"
#include "msgservice/MSManager.h"
#include "platform/device/Application.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "tests/support/FixtureServer.h"

namespace managertest {

using foundation::Bytes;
using namespace std::chrono_literals;

const std::string kUser = "5f1e2d3c4b5a69788796a5b4";
const std::string kZeros(24, '0');

struct ManagerEvents : KLTMSManagerDelegate {
  std::mutex mutex;
  int connects = 0;
  std::vector<std::pair<KLTMSError, bool>> disconnects;
  std::vector<KLTMSMessagePtr> otherDevice;
  int reachable = 0, unreachable = 0, foreground = 0, background = 0;

  void kltmsManagerDidConnect(KLTMSManager&) override { std::lock_guard l(mutex); ++connects; }
  void kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError& e, bool autoLogin) override {
    std::lock_guard l(mutex);
    disconnects.emplace_back(e, autoLogin);
  }
  void kltmsManagerUserLoginWithOtherDevice(KLTMSManager&, const KLTMSMessagePtr& m) override {
    std::lock_guard l(mutex);
    otherDevice.push_back(m);
  }
  void kltmsManagerNetworkReachability(KLTMSManager&) override { ++reachable; }
  void kltmsManagerNetworkUnReachability(KLTMSManager&) override { ++unreachable; }
  void kltmsManagerWillEnterForeground(KLTMSManager&) override { ++foreground; }
  void kltmsManagerDidEnterBackground(KLTMSManager&) override { ++background; }
  int connectCount() { std::lock_guard l(mutex); return connects; }
  std::size_t disconnectCount() { std::lock_guard l(mutex); return disconnects.size(); }
};

// What the app's message-service widget does with what arrives: the offline request after system-ready and a
// receipt for each JSON data message.
struct WidgetLike : KLTMSMessageManagerDelegate {
  std::weak_ptr<KLTMSManager> manager;
  void msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& m) override {
    if (m->mainType() == 1 && m->serviceType() == 0 && m->subType() == 0) {
      if (auto ms = manager.lock()) ms->sendToId(KLTRequesOffineMessage::initWithReady(), kZeros);
    }
  }
  void msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr& m) override {
    if (m->dataType() != KLTPkgDataJSON) return;
    if (auto ms = manager.lock()) ms->sendAck(KLTRequesOffineMessage::initWithRevicedMessage(*m));
  }
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
    KLTMSManager::setWSServerAddress(server.wsUrl("/app"));
    manager = KLTMSManager::create();
    manager->setOpenEncryption(true);
    events = std::make_shared<ManagerEvents>();
    messages = std::make_shared<mstest::MessageEvents>();
    widget = std::make_shared<WidgetLike>();
    widget->manager = manager;
    manager->addDelegate(events, dispatch::mainQueue());
    manager->msMessageManager()->addDelegate(messages, dispatch::mainQueue());
    manager->msMessageManager()->addDelegate(widget, dispatch::mainQueue());
    dispatch::drain();
  }
  void TearDown() override {
    manager->disConnect();
    manager.reset();
    dispatch::drain();
    net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  }

  bool until(const std::function<bool()>& done) { return dispatch::runMainUntil(done, 5s); }
  // Runs the queues until idle and checks that no connection is under way: an attempt the clock or a call started
  // would still be connecting, and one that already ended was counted by the server before it could end.
  void idle() {
    dispatch::drain();
    EXPECT_NE(manager->connectState(), 0) << "a connection is under way";
  }
  // Everything the client has sent on a connection, once it has all arrived: a heartbeat sent when the queues are
  // idle follows every earlier frame on the socket. The heartbeat itself is left out.
  std::vector<wire::Package> everythingSent(std::size_t connection) {
    dispatch::drain();
    manager->sendHeartBeat();
    dispatch::drain();
    const auto sending = manager->sendMessageManager().sendingMessages();
    if (sending.empty()) {
      ADD_FAILURE() << "the heartbeat was not sent";
      return {};
    }
    const auto beat = sending.back()->packageHeader().pkgIdNumber();
    std::vector<wire::Package> frames;
    EXPECT_TRUE(until([&] {
      frames = received(connection);
      return !frames.empty() && frames.back().header.pkgId == beat;
    }));
    if (!frames.empty()) frames.pop_back();
    return frames;
  }

  void connect() {
    const int before = events->connectCount();
    manager->connectWithSession("sess01", kUser);
    ASSERT_TRUE(until([&] { return events->connectCount() == before + 1; }));
    ASSERT_EQ(manager->connectState(), 1);
  }
  std::size_t lastConnection() const { return server.wsConnectionCount() - 1; }
  // Drops the open connection while the service refuses handshakes, then moves the clock through `delays`: each
  // attempt comes exactly that long after the failure before it (not a second earlier) and fails. The first two
  // drops are reported with a quick attempt to follow, the later ones without.
  void failAttemptsAfter(const std::vector<std::chrono::seconds>& delays) {
    server.rejectWebSockets(503);
    server.wsDrop(lastConnection());
    const std::size_t drops = events->disconnectCount() + 1;
    ASSERT_TRUE(until([&] { return events->disconnectCount() == drops; }));
    EXPECT_TRUE(events->disconnects.back().second);
    const std::size_t base = server.connectionCount();
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
      SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
      dispatch::VirtualTime::advance(delays[attempt] - 1s);
      idle();
      EXPECT_TRUE(manager->autoLoginManager()->hasDelayTimer());
      EXPECT_EQ(server.connectionCount(), base + attempt) << "too early";
      dispatch::VirtualTime::advance(1s);
      ASSERT_TRUE(until([&] { return events->disconnectCount() == drops + attempt + 1; }));
      EXPECT_EQ(server.connectionCount(), base + attempt + 1);
      EXPECT_EQ(events->disconnects.back().second, attempt < 2);
      // After every failure, quick or slow, the next attempt is on its way.
      dispatch::drain();
      EXPECT_TRUE(manager->autoLoginManager()->hasDelayTimer());
    }
  }

  // Frames the server received on a connection, deciphered and decoded.
  std::vector<wire::Package> received(std::size_t connection) {
    std::vector<wire::Package> out;
    for (const auto& frame : server.wsConnection(connection).received) {
      auto plain = wire::decrypt(Bytes(frame.data.begin(), frame.data.end()));
      EXPECT_TRUE(plain) << "a frame that does not decipher";
      if (!plain) continue;
      auto p = wire::decode(*plain);
      EXPECT_TRUE(p);
      if (p) out.push_back(*p);
    }
    return out;
  }
  bool waitFrames(std::size_t connection, std::size_t count) { return server.waitForFrames(connection, count, 5s); }

  void push(std::size_t connection, const wire::Header& h, const Bytes& body = {}) {
    const auto frame = wire::encrypt(wire::encode(h, body));
    server.wsSendBinary(connection, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  }
  static wire::Header type(std::uint8_t main, std::uint8_t service, std::uint8_t sub, std::uint64_t id = 77) {
    auto h = wire::addressed(main, service, id, kUser);
    h.subType = sub;
    return h;
  }

  dispatch::ScopedVirtualTime time;
  fixture::FixtureServer server;
  std::shared_ptr<KLTMSManager> manager;
  std::shared_ptr<ManagerEvents> events;
  std::shared_ptr<mstest::MessageEvents> messages;
  std::shared_ptr<WidgetLike> widget;
};

TEST_F(ManagerTest, ConnectsWithTheSessionInTheAddressAndTheClientHeaders) {
  connect();
  ASSERT_EQ(server.wsConnectionCount(), 1u);
  const auto& info = server.wsConnection(0);
  EXPECT_EQ(info.path, "/app/sess01");
  EXPECT_EQ(info.header("X-CLIENT-ID"), kUser);
  EXPECT_EQ(info.header("X-CLIENT-OS"), device::DeviceInfo::systemName());
  EXPECT_EQ(info.header("X-CLIENT-OS-VER"), device::DeviceInfo::systemVersion());

  // Connecting again while open changes nothing.
  manager->connect();
  idle();
  EXPECT_EQ(manager->connectState(), 1);
  EXPECT_EQ(server.wsConnectionCount(), 1u);

  manager->addWSLinkHeadField("extra", "X-CLIENT-VER");
  manager->addWSLinkHeadField(std::nullopt, "X-Ignored");
  EXPECT_EQ(net::findHeader(manager->urlHeadFields(), "X-CLIENT-VER"), "extra");
  EXPECT_FALSE(net::findHeader(manager->urlHeadFields(), "X-Ignored"));
}

TEST_F(ManagerTest, ConnectGuards) {
  manager->connectWithSession("", kUser);
  idle();
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  ASSERT_TRUE(until([&] { return !manager->autoLoginManager()->networkEnable(); }));
  manager->connectWithSession("sess01", kUser);
  idle();
  EXPECT_EQ(server.connectionCount(), 0u);
  EXPECT_EQ(events->connectCount(), 0);
  EXPECT_EQ(events->disconnectCount(), 0u);
  EXPECT_EQ(manager->connectState(), 3);

  // Sending without a connection queues nothing.
  manager->sendToId(KLTMSMessage::initWithContent(wire::bytesOf("x")), kZeros);
  EXPECT_TRUE(manager->sendMessageManager().unSendMessages().empty());
}

TEST_F(ManagerTest, SystemReadyIsAnsweredByOneOfflineRequest) {
  connect();
  push(0, type(1, 0, 0));
  ASSERT_TRUE(waitFrames(0, 1));
  auto frames = everythingSent(0);
  ASSERT_EQ(frames.size(), 1u);
  const auto& h = frames[0].header;
  EXPECT_EQ(h.mainType, 3);
  EXPECT_EQ(h.serviceType, 1);
  EXPECT_EQ(h.subType, 0);
  EXPECT_EQ(h.toId, kZeros);
  EXPECT_EQ(h.fromId, kUser);
  EXPECT_EQ(h.count, 1u);
  EXPECT_EQ(h.index, 1u);
  EXPECT_EQ(h.dataType, 0);
  EXPECT_EQ(*h.length, 0u);
  EXPECT_TRUE(frames[0].body.empty());
  EXPECT_EQ(messages->count("system"), 1u);
}

TEST_F(ManagerTest, AcknowledgementRequestsAreAnsweredAheadOfWaitingData) {
  connect();
  // Over the wire: the answer echoes the request's body.
  push(0, type(1, 1, 0), wire::bytesOf("ack-token"));
  ASSERT_TRUE(waitFrames(0, 1));
  auto answer = received(0).at(0);
  EXPECT_EQ(answer.header.mainType, 1);
  EXPECT_EQ(answer.header.serviceType, 1);
  EXPECT_EQ(answer.body, wire::bytesOf("ack-token"));
  EXPECT_EQ(answer.header.fromId, kUser);

  // With data waiting behind a busy send queue, the answer and a heartbeat still go first, newest first.
  dispatch::Semaphore gate;
  manager->queue()->async([&] { gate.wait(); });
  for (const char* text : {"d1", "d2", "d3"}) {
    manager->sendToId(KLTMSMessage::initWithContent(wire::bytesOf(text)), "bbbbbbbbbbbbbbbbbbbbbbbb");
  }
  auto request = KLTMSMessage::initWithNetPackageData(wire::encode(type(1, 1, 0), wire::bytesOf("second")));
  manager->sendAckCode(*request);
  manager->sendHeartBeat();
  gate.signal();
  ASSERT_TRUE(waitFrames(0, 6));
  auto frames = received(0);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[1].header.mainType, 2);  // the heartbeat, queued last and first
  EXPECT_EQ(frames[2].header.mainType, 1);
  EXPECT_EQ(frames[2].body, wire::bytesOf("second"));
  EXPECT_EQ(frames[3].body, wire::bytesOf("d1"));
  EXPECT_EQ(frames[4].body, wire::bytesOf("d2"));
  EXPECT_EQ(frames[5].body, wire::bytesOf("d3"));
  EXPECT_EQ(frames[3].header.toId, "bbbbbbbbbbbbbbbbbbbbbbbb");
  ASSERT_TRUE(until([&] { return messages->count("willSend") == 6; }));
  EXPECT_EQ(messages->of("willSend")[3].message->pkgData(), wire::bytesOf("d1"));
}

TEST_F(ManagerTest, ReceiptsForJsonDataMessagesOnly) {
  connect();
  auto json = type(30, 1, 3, 1001);
  json.dataType = 2;
  push(0, json, wire::bytesOf(R"({"version":"1.0.0","n_type":3001})"));
  auto binary = type(30, 1, 3, 1002);
  binary.dataType = 1;
  push(0, binary, wire::bytesOf("raw"));
  // A compressed JSON message in three packages, sent out of order.
  const Bytes body = wire::bytesOf(R"({"version":"1.0.0","n_type":2000,"n_data":{"text":")" + std::string(6000, 'x') + "\"}}");
  const Bytes packed = *Compresse::compressedZipData(body);
  const std::size_t third = packed.size() / 3;
  for (std::uint32_t index : {3u, 1u, 2u}) {
    auto h = type(20, 0, 2, 1003);
    h.dataType = 2;
    h.metaType = 0x111;
    h.count = 3;
    h.index = index;
    const std::size_t start = (index - 1) * third;
    const std::size_t end = index == 3 ? packed.size() : start + third;
    push(0, h, Bytes(packed.begin() + start, packed.begin() + end));
  }
  ASSERT_TRUE(until([&] { return messages->count("data") == 3; }));
  auto frames = everythingSent(0);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].header.pkgId, 1001u);
  EXPECT_EQ(frames[1].header.pkgId, 1003u);
  EXPECT_EQ(frames[1].header.metaType, 0x4111u);
  EXPECT_EQ(frames[1].header.mainType, 20);
  EXPECT_EQ(frames[1].header.fromId, "aaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(frames[1].header.toId, kUser);
  EXPECT_TRUE(frames[1].body.empty());
  EXPECT_EQ(*messages->of("data")[2].message->contentData(), body);
}

TEST_F(ManagerTest, HeartbeatEveryTwentySecondsFromTheOpen) {
  connect();
  dispatch::VirtualTime::advance(19s);
  dispatch::drain();
  EXPECT_TRUE(manager->sendMessageManager().sendingMessages().empty());  // the client sent nothing yet
  dispatch::VirtualTime::advance(1s);
  ASSERT_TRUE(waitFrames(0, 1));
  dispatch::VirtualTime::advance(20s);
  ASSERT_TRUE(waitFrames(0, 2));
  dispatch::drain();
  ASSERT_EQ(manager->sendMessageManager().sendingMessages().size(), 2u);  // all the client sent, and it arrived
  auto frames = received(0);
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.header.mainType, 2);
    EXPECT_EQ(f.header.serviceType, 1);
    EXPECT_EQ(f.header.fromId, kUser);
    EXPECT_TRUE(f.body.empty());
  }
  EXPECT_NE(frames[0].header.pkgId, frames[1].header.pkgId);

  // The service acknowledges a heartbeat: it leaves the sending list, and no listener hears of it.
  ASSERT_EQ(manager->sendMessageManager().sendingMessages().size(), 2u);
  auto ack = frames[0].header;
  ack.metaType = 0x8011;
  push(0, ack);
  ASSERT_TRUE(until([&] { return manager->sendMessageManager().sendingMessages().size() == 1; }));
  dispatch::drain();
  EXPECT_EQ(messages->count("didSend"), 0u);
}

TEST_F(ManagerTest, DataMessagesAreAcknowledgedAndCompressedFromTheLimit) {
  connect();
  manager->setCanCompress(true);
  auto small = KLTMSMessage::initWithContent(Bytes(3999, '{'));
  small->setDataType(KLTPkgDataJSON);
  auto large = KLTMSMessage::initWithContent(Bytes(4000, '{'));
  large->setDataType(KLTPkgDataJSON);
  manager->sendGroupId(small, "cccccccccccccccccccccccc");
  manager->sendToId(large, "");
  ASSERT_TRUE(waitFrames(0, 2));
  auto frames = received(0);
  EXPECT_EQ(frames[0].header.metaType, 0x11u);
  EXPECT_EQ(frames[0].body.size(), 3999u);
  EXPECT_EQ(frames[0].header.groupId, "cccccccccccccccccccccccc");
  EXPECT_EQ(frames[1].header.metaType, 0x111u);
  EXPECT_EQ(*frames[1].header.length, frames[1].body.size());
  EXPECT_EQ(*Compresse::uncompressZip(frames[1].body), Bytes(4000, '{'));
  EXPECT_EQ(frames[1].header.toId, kZeros);  // an empty id leaves the toId as it was

  auto ack = frames[1].header;
  ack.metaType = 0x8011;
  ack.length.reset();
  push(0, ack);
  ASSERT_TRUE(until([&] { return messages->count("didSend") == 1; }));
  EXPECT_EQ(messages->of("didSend")[0].message->pkgId(), large->pkgId());
  ASSERT_EQ(manager->sendMessageManager().sendingMessages().size(), 1u);
  EXPECT_EQ(manager->sendMessageManager().sendingMessages()[0], small);

  // Echo and broadcast carry the user's id.
  manager->sendEcho(std::make_shared<KLTEchoMessage>("hi"));
  manager->sendBoardCast(std::make_shared<KLTBoardCastMessage>("all"));
  ASSERT_TRUE(waitFrames(0, 4));
  frames = received(0);
  EXPECT_EQ(frames[2].header.mainType, 7);
  EXPECT_EQ(frames[2].header.toId, kUser);
  EXPECT_EQ(frames[3].header.mainType, 8);
  EXPECT_EQ(frames[3].header.groupId, std::string(24, 'f'));
  EXPECT_EQ(frames[3].header.fromId, kUser);
}

TEST_F(ManagerTest, BadFramesAreDroppedAndCounted) {
  connect();
  auto& mm = *manager->msMessageManager();
  const std::string garbage = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
  server.wsSendBinary(0, garbage);
  server.wsSendBinary(0, "abc");
  server.wsSendText(0, "text frames are ignored");
  push(0, type(30, 1, 3), Bytes(10, 'x'));  // fine: delivered
  auto shortHeader = wire::encode(type(30, 1, 3));
  shortHeader.resize(40);
  auto frame = wire::encrypt(shortHeader);
  server.wsSendBinary(0, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  // A message pushed last is handled after every frame before it.
  push(0, type(30, 1, 3, 78), Bytes(10, 'y'));
  ASSERT_TRUE(until([&] { return messages->count("data") == 2; }));
  dispatch::drain();
  EXPECT_EQ(mm.dropCount(KLTMSDropReason::Undecryptable), 2u);
  EXPECT_EQ(mm.dropCount(KLTMSDropReason::TooShort), 1u);
  EXPECT_EQ(manager->connectState(), 1);
}

TEST_F(ManagerTest, ReconnectsAfterTenThirteenAndSixteenSecondsThenEveryMinuteUntilConnected) {
  connect();
  const std::vector<std::chrono::seconds> delays = {10s, 13s, 16s, 60s, 60s};
  ASSERT_NO_FATAL_FAILURE(failAttemptsAfter(delays));
  EXPECT_EQ(manager->autoLoginManager()->autoReLinkTimes(), 3);  // the slow attempts are not counted

  // The service is back: the next slow attempt connects, and a success starts the count again.
  server.acceptWebSockets();
  dispatch::VirtualTime::advance(59s);
  idle();
  EXPECT_EQ(events->connectCount(), 1);
  dispatch::VirtualTime::advance(1s);
  ASSERT_TRUE(until([&] { return events->connectCount() == 2; }));
  dispatch::drain();
  EXPECT_EQ(manager->autoLoginManager()->autoReLinkTimes(), 0);
  EXPECT_FALSE(manager->autoLoginManager()->hasDelayTimer());

  // So the next drop is followed by the quick attempts again, the first 10 s after it.
  server.wsDrop(lastConnection());
  ASSERT_TRUE(until([&] { return events->disconnectCount() == delays.size() + 2; }));
  EXPECT_TRUE(events->disconnects.back().second);
  dispatch::VirtualTime::advance(9s);
  idle();
  EXPECT_EQ(events->connectCount(), 2);
  dispatch::VirtualTime::advance(1s);
  ASSERT_TRUE(until([&] { return events->connectCount() == 3; }));
}

TEST_F(ManagerTest, RegainingTheNetworkAfterTheQuickAttemptsReconnectsAtOnce) {
  connect();
  ASSERT_NO_FATAL_FAILURE(failAttemptsAfter({10s, 13s, 16s}));
  // The service takes connections again; the network coming back tries at once, long before the slow attempt.
  server.acceptWebSockets();
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  ASSERT_TRUE(until([&] { return events->unreachable == 1; }));
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  ASSERT_TRUE(until([&] { return events->connectCount() == 2; }));
  EXPECT_EQ(events->reachable, 1);
  dispatch::drain();
  EXPECT_EQ(manager->autoLoginManager()->autoReLinkTimes(), 0);  // a success starts the count again
  EXPECT_FALSE(manager->autoLoginManager()->hasDelayTimer());
}

TEST_F(ManagerTest, LosingTheNetworkClosesAndRegainingItReconnects) {
  connect();
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  ASSERT_TRUE(until([&] { return events->disconnectCount() == 1; }));
  EXPECT_FALSE(events->disconnects[0].second);
  dispatch::VirtualTime::advance(60s);
  idle();
  EXPECT_EQ(server.wsConnectionCount(), 1u);
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  ASSERT_TRUE(until([&] { return events->connectCount() == 2; }));
  EXPECT_EQ(server.wsConnection(1).path, "/app/sess01");
}

TEST_F(ManagerTest, SignInOnAnotherDeviceClosesForGood) {
  connect();
  push(0, type(2, 2, 0, 0x0000018c0a0b0c0d));
  ASSERT_TRUE(until([&] { return events->otherDevice.size() == 1; }));
  // The client closes: once the server has seen the connection end and the client its close, nothing is left to
  // report.
  ASSERT_TRUE(until([&] { return !server.wsConnection(0).open && manager->connectState() == 3; }));
  dispatch::drain();
  EXPECT_EQ(events->disconnectCount(), 0u);
  EXPECT_EQ(events->otherDevice[0]->pkgId(), "0000018c0a0b0c0d");
  EXPECT_EQ(server.wsConnection(0).closeCode, 1000);
  dispatch::VirtualTime::advance(60s);
  idle();
  EXPECT_EQ(server.connectionCount(), 1u);
  EXPECT_FALSE(manager->autoLoginManager()->canAutoLogin());
}

TEST_F(ManagerTest, BackgroundClosesAndForegroundReconnects) {
  connect();
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(device::kApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(manager->heartBeatRunning());
  ASSERT_TRUE(until([&] { return events->disconnectCount() == 1; }));
  EXPECT_FALSE(events->disconnects[0].second);
  EXPECT_EQ(events->background, 1);
  dispatch::VirtualTime::advance(60s);
  idle();
  EXPECT_EQ(server.connectionCount(), 1u);

  center.post(device::kApplicationWillEnterForegroundNotification);
  ASSERT_TRUE(until([&] { return events->connectCount() == 2; }));
  EXPECT_EQ(events->foreground, 1);
  EXPECT_TRUE(manager->heartBeatRunning());
}

TEST_F(ManagerTest, ALateCloseOfADroppedSocketLeavesTheNewConnection) {
  connect();
  manager->reConnect();  // drops the first socket while its close is still under way
  ASSERT_TRUE(until([&] { return events->connectCount() == 2; }));
  ASSERT_TRUE(until([&] { return !server.wsConnection(0).open; }));
  // The heartbeat of the new connection comes well after the old socket's close reached the client.
  dispatch::VirtualTime::advance(20s);
  EXPECT_TRUE(waitFrames(1, 1));
  dispatch::drain();
  EXPECT_EQ(manager->connectState(), 1);
  EXPECT_EQ(events->disconnectCount(), 0u);
  EXPECT_TRUE(manager->heartBeatRunning());
}

TEST_F(ManagerTest, DisconnectByTheClientIsFinal) {
  // The send queue is held while the connection opens, so the connection events reach the reconnection logic
  // only after the disconnection was asked for: they must not switch reconnection back on.
  dispatch::Semaphore gate;
  manager->queue()->async([&] { gate.wait(); });
  connect();
  manager->disConnect();
  gate.signal();
  manager->queue()->sync([] {});  // the held events run before the main loop can take the close
  ASSERT_TRUE(until([&] { return events->disconnectCount() == 1; }));
  EXPECT_EQ(events->disconnects[0].first.errDesc, "服务器已断开");  // close code 1000
  EXPECT_FALSE(events->disconnects[0].second);
  dispatch::VirtualTime::advance(60s);
  idle();
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(MSError, Texts) {
  EXPECT_EQ(KLTMSError(1000, "socket text").errDesc, "服务器已断开");
  EXPECT_EQ(KLTMSError(42, std::nullopt).errDesc, "未知原因");
  EXPECT_EQ(KLTMSError(42, "broken pipe").errDesc, "broken pipe");
  EXPECT_EQ(KLTMSError::errorWithCode(1001, std::nullopt).description(), "1001 : 客户端关闭链接");
}

TEST(MSIPManager, RecommendedAddress) {
  KLTMSIPManager& ips = KLTMSIPManager::shareInstance();
  ips.clearIPs();
  EXPECT_FALSE(ips.getRecommondedIP());
  EXPECT_FALSE(ips.hasEnabelServerAddress());
  ips.addServers(foundation::Json::parse(R"([{"ip": "a.example:80", "recommonded": 2}, {"ip": "b.example:80", "recommonded": 1},
                                             "skipped", {"recommonded": 0}, {"ip": "z.example"}])"));
  EXPECT_EQ(ips.getRecommondedIP(), "z.example");  // a missing number counts as 0
  ips.clearIPs();
  ips.addServers(foundation::Json::parse(R"([{"ip": "A", "recommonded": 2}, {"ip": "B", "recommonded": 1}])"));
  EXPECT_EQ(ips.getRecommondedIP(), "B");
  ips.addServers(foundation::Json::parse(R"([{"ip": "C", "recommonded": 1}])"));
  EXPECT_EQ(ips.getRecommondedIP(), "C");
  EXPECT_TRUE(ips.hasEnabelServerAddress());
  ips.clearIPs();
  EXPECT_FALSE(ips.hasEnabelServerAddress());
}

}  // namespace managertest
