// The message-service widget against the fixture server's WebSocket endpoint: it connects once session, user
// and a server address are known (encryption on), answers system-ready, hands business messages to the
// receivers with a receipt, and signs out after the other-device alert.
#include "BackgroundFixture.h"
#include "WireCodec.h"
#include "store/KLTAppConfig.h"
#include "app/KLTMSWidget.h"
#include "msgservice/AutoConnectManager.h"
#include "msgservice/KLTMSReceivers.h"
#include "platform/device/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Reachability.h"
#include "platform/rx/Await.h"
#include "platform/rx/Subject.h"
#include "store/KLTSystemNoticeEntity.h"

namespace widgettest {

using namespace bgtest;
using foundation::Bytes;

// A widget driving a client of its own; the derived fixtures bind it.
class WidgetFixture : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
    // The address list is a shared instance, so it is emptied here and again in TearDown to keep
    // one test's server address out of the next.
    KLTMSIPManager::shareInstance().clearIPs();
    manager = KLTMSManager::create();
    KLTMSWidget::setMSManagerForTesting(manager);
    widget = std::make_shared<KLTMSWidget>();
    config = container->get<KLTAppConfig>();
    // The result is dropped: the call is there so that the container has resolved the receiver
    // manager before a message arrives.
    container->get<KLTMSReceiverManager>();
  }
  // Disconnects first, then clears the static hooks, which would otherwise outlive the fixture.
  // The drain runs steps still queued on the main queue while the manager and the base fixture
  // exist.
  void TearDown() override {
    manager->disConnect();
    widget.reset();
    KLTMSWidget::setMSManagerForTesting(nullptr);
    KLTMSWidget::setAlertPresenter(nullptr);
    KLTMSIPManager::shareInstance().clearIPs();
    api::setLogoutHandler(nullptr);
    dispatch::drain();
    manager.reset();
    BackgroundTest::TearDown();
  }

  std::size_t events(const std::string& name) const {
    std::size_t n = 0;
    // The comparison adds 1 or 0, so this is a running total and tests expect it to grow, for
    // example from 1 to 2 after a second event.
    for (const auto& e : device::Analytics::shared().events()) n += e["event"] == name;
    return n;
  }
  Json msAddress() const {
    return Json{{"common",
                 {{"ms_address", {{{"ip", "127.0.0.1:" + std::to_string(server.port()) + "/"}, {"recommonded", 1}}}},
                  {"book_config", {{"version", Json::object()}, {"subject", Json::object()}, {"grade", Json::object()}}}}}};
  }

  std::shared_ptr<KLTAppConfig> config;
  std::shared_ptr<KLTMSManager> manager;
  std::shared_ptr<KLTMSWidget> widget;
};

// The widget bound to change signals the test sends, with a session the test sets.
class WidgetTest : public WidgetFixture {
 protected:
  // The provider reads the session member at each call, so a test changes that member before it
  // sends the matching signal. The final drain lets work queued by binding and signing in finish
  // before the test body starts.
  void SetUp() override {
    WidgetFixture::SetUp();
    api::setSessionIdProvider([this] { return session; });
    api::setLogoutHandler([this] { ++logouts; });
    widget->msConfig();
    widget->bindARC(sessions.signal(), users.signal(), config->didLoadConfig02());
    signIn(75);
    dispatch::drain();
  }

  void signInAndConfigure() {
    // Set before the signal goes out: a signal that arrives while the provider still answers
    // nothing is recorded as a login error instead of connecting.
    session = "S7";
    sessions.sendNext(session);
    users.sendNext(Json{{"oid", kUser}});
    config->setAppConfig02(msAddress());
    ASSERT_TRUE(until([&] { return manager->connectState() == 1; }));
  }
  // Decrypts and decodes what the server got on one connection. A frame that does not decrypt
  // fails the test, while one that decrypts but does not decode is left out, so callers check the
  // number of packages as well.
  std::vector<wire::Package> received(std::size_t connection) {
    std::vector<wire::Package> out;
    for (const auto& frame : server.wsConnection(connection).received) {
      auto plain = wire::decrypt(Bytes(frame.data.begin(), frame.data.end()));
      EXPECT_TRUE(plain) << "a frame sent without encryption";
      if (!plain) continue;
      if (auto p = wire::decode(*plain)) out.push_back(*p);
    }
    return out;
  }
  // Sends on connection 0, so the client must have connected first. The view is given an explicit
  // size because the encrypted bytes may contain zeros.
  void push(const wire::Header& h, const std::string& body = {}) {
    const auto frame = wire::encrypt(wire::encode(h, wire::bytesOf(body)));
    server.wsSendBinary(0, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
  }
  // The id goes to the addressed helper and the data type is set afterwards: header(20, 10, 2, id)
  // gives main type 20, service type 10 and data type 2.
  static wire::Header header(std::uint8_t main, std::uint8_t service, std::uint8_t data, std::uint64_t id) {
    auto h = wire::addressed(main, service, id, kUser);
    h.dataType = data;
    return h;
  }

  std::optional<std::string> session;
  int logouts = 0;
  rx::Subject<std::optional<std::string>> sessions;
  rx::Subject<Json> users;
};

TEST_F(WidgetTest, ConnectsOnSessionUserAndAddressThenDisconnectsAtSignOut) {
  // Without an address nothing connects.
  sessions.sendNext(std::string("S7"));
  users.sendNext(Json{{"oid", kUser}});
  config->setAppConfig02(Json{{"common", Json::object()}});
  dispatch::drain();
  EXPECT_EQ(server.wsConnectionCount(), 0u);
  EXPECT_EQ(events("ms_login_session_or_user_error"), 1u);  // the session provider still answered nothing

  signInAndConfigure();
  ASSERT_EQ(server.wsConnectionCount(), 1u);
  EXPECT_EQ(server.wsConnection(0).path, "/app/S7");
  EXPECT_EQ(server.wsConnection(0).header("X-CLIENT-ID"), kUser);
  EXPECT_TRUE(manager->openEncryption());
  ASSERT_TRUE(until([&] { return events("ms_did_login") == 1; }));

  // The configuration again while open: no second connection.
  config->setAppConfig02(config->appConfig02());
  settle();
  EXPECT_EQ(manager->connectState(), 1);  // a second connection would still be under way
  EXPECT_EQ(server.wsConnectionCount(), 1u);

  // The provider must answer nothing before the empty signal is sent, so that the widget finds no
  // session when it reacts.
  session.reset();
  sessions.sendNext(std::nullopt);
  ASSERT_TRUE(until([&] { return manager->connectState() == 3; }));
  // One error comes from the signals sent before a session was set, the other from this sign-out.
  EXPECT_EQ(events("ms_login_session_or_user_error"), 2u);
  ASSERT_TRUE(until([&] { return events("ms_disconnect") == 1; }));
}

TEST_F(WidgetTest, SignOutDuringAnOutageEndsTheReconnectionAttempts) {
  signInAndConfigure();
  ASSERT_TRUE(until([&] { return events("ms_did_login") == 1; }));
  // Refusal is switched on before the drop, so that a quick reconnection cannot succeed.
  server.rejectWebSockets(503);
  server.wsDrop(0);
  ASSERT_TRUE(until([&] { return events("ms_disconnect") == 1; }));
  // Connection attempts: accepted connections and refused handshakes.
  const auto attempts = [&] {
    // A refused handshake shows up as a request whose path starts with /app/, which is what rfind
    // at position 0 tests. One accepted connection and two refusals give 3.
    std::size_t n = server.wsConnectionCount();
    for (const auto& r : server.requests()) n += r.path.rfind("/app/", 0) == 0;
    return n;
  };
  // Attempts made before the sign-out belong to this baseline, so only later ones can make the
  // final comparison differ.
  const std::size_t before = attempts();

  // Signed out while the service is away: nothing is tried with the ended session, neither the quick attempts nor
  // the slow ones after them.
  session.reset();
  sessions.sendNext(std::nullopt);
  dispatch::drain();
  // Moves virtual time on by 300 s in steps of 60 s, draining after each so that work queued by a
  // timer runs before the state is checked.
  for (int minute = 0; minute < 5; ++minute) {
    dispatch::VirtualTime::advance(60s);
    dispatch::drain();
    EXPECT_NE(manager->connectState(), 0) << "a connection is under way";
  }
  EXPECT_EQ(attempts(), before);
  // No timer may be left that could still fire after the five simulated minutes.
  EXPECT_FALSE(manager->autoLoginManager()->hasDelayTimer());
}

TEST_F(WidgetTest, AnswersSystemReadyAndReceiptsBusinessMessages) {
  signInAndConfigure();
  // Main type 1 with service type 0 is the system-ready package. The client answers with main type
  // 3 and service type 1, addressed to 24 zeros instead of a user id.
  push(header(1, 0, 0, 0x10));
  ASSERT_TRUE(server.waitForFrames(0, 1, 5s));
  settle();
  // Every frame the client sent waits for its acknowledgement: what it sent is what arrived.
  EXPECT_EQ(manager->sendMessageManager().sendingMessages().size(), 1u);
  auto frames = received(0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].header.mainType, 3);
  EXPECT_EQ(frames[0].header.serviceType, 1);
  EXPECT_EQ(frames[0].header.toId, std::string(24, '0'));

  // A JSON-type message of another data type is neither handed over nor receipted.
  push(header(20, 10, 1, 0x20), Json{{"version", "1.0.0"}, {"oid", "n0"}}.dump());
  push(header(20, 10, 2, 0x18c0000000000030ULL),
       Json{{"version", "1.0.0"}, {"oid", "n1"}, {"n_type", 2010}, {"n_text", "申请加入"}, {"n_utype", 0}}.dump());
  ASSERT_TRUE(server.waitForFrames(0, 2, 5s));
  settle();
  // The system-ready answer and one receipt make 2; a receipt for n0 would make 3.
  EXPECT_EQ(manager->sendMessageManager().sendingMessages().size(), 2u);
  frames = received(0);
  ASSERT_EQ(frames.size(), 2u);
  // The receipt repeats the package id of the message it confirms, and its metaType has bit 0x4000
  // set; the mask leaves the other bits unchecked.
  EXPECT_EQ(frames[1].header.pkgId, 0x18c0000000000030ULL);
  EXPECT_EQ(frames[1].header.metaType & 0x4000u, 0x4000u);
  // The notice may be stored after its receipt has gone out, hence the wait. A size of exactly 1
  // also shows that n0 was not stored.
  ASSERT_TRUE(until([&] { return KLTSystemNoticeEntity::findByUserId(std::string(kUser), KLTUserTypeTeacher).size() == 1; }));
  EXPECT_EQ(KLTSystemNoticeEntity::findByUserId(std::string(kUser), KLTUserTypeTeacher)[0]->oid(), "n1");
  EXPECT_EQ(events("test_ms_msg_receive_count"), 1u);
}

TEST_F(WidgetTest, OtherDeviceSignInShowsTheMinuteOfThePackageAndSignsOut) {
  std::string shown;
  std::function<void(int)> press;
  // Instead of showing an alert, this keeps its text and click callback, so the test decides when
  // the button is pressed.
  KLTMSWidget::setAlertPresenter([&](const std::string& title, const std::string& message,
                                     const std::vector<std::string>& buttons, std::function<void(int)> onClick) {
    EXPECT_EQ(title, "");
    EXPECT_EQ(buttons, (std::vector<std::string>{"确定"}));
    shown = message;
    press = std::move(onClick);
  });
  foundation::Clock::setTimeZone(std::string("Asia/Shanghai"));
  // The package id carries the time in milliseconds: 1,767,225,600,000 is midnight UTC on 1
  // January 2026, and 754,000 ms adds 12 min 34 s. In Shanghai, 8 hours ahead, that is 08:12:34,
  // shown as 08:12.
  auto message = KLTMSMessage::initWithNetPackageData(wire::encode(header(1, 3, 0, 1'767'225'600'000ULL + 754'000)));
  widget->kltmsManagerUserLoginWithOtherDevice(*manager, message);
  EXPECT_EQ(shown, "当前账号于08:12在其他设备上登陆，若要在此设备上继续操作，请重新登陆。");
  // Showing the alert does not sign out; only the press of button 0 does.
  EXPECT_EQ(logouts, 0);
  ASSERT_TRUE(press);
  press(0);
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(events("ms_other_device_login"), 1u);
  // The time zone is a static setting, so it is cleared to keep it from reaching later tests.
  foundation::Clock::setTimeZone(std::nullopt);
}

// The widget wired at launch to the current user and the configuration holder.
class WidgetSignInTest : public WidgetFixture {
 protected:
  // Here the session comes from the current user, not from a test member, so a real sign-in drives
  // the widget. The configuration reply names the fixture server itself, which makes the resulting
  // connection visible to the test.
  void SetUp() override {
    WidgetFixture::SetUp();
    api::setSessionIdProvider([this] { return me->sessionId(); });
    widget->applicationDidFinishLaunchingWithOptions(device::Application::shared(), Json::object());
    server.route("POST", pathOf("verifyAccount", "KLTUserService"),
                 fixture::Reply::json(
                     {{"session_id", "S9"}, {"phone", "139"}, {"oid", kUser}, {"user_type", 75}, {"user_status", 1}}));
    server.route("GET", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::json(msAddress()));
  }
};

TEST_F(WidgetSignInTest, CodeSignInConnectsWithItsSessionAndSignOutDisconnectsOnce) {
  ASSERT_TRUE(
      rx::waitFor(me->verifyLogin(std::string("139"), std::string("1234"), std::string("v"), std::string("e")))
          .completed);
  // Completing the sign-in is not enough to be connected: the configuration with the address is
  // still to be fetched, so the state is waited for.
  ASSERT_TRUE(until([&] { return manager->connectState() == 1; }));
  ASSERT_EQ(server.wsConnectionCount(), 1u);
  EXPECT_EQ(server.wsConnection(0).path, "/app/S9");
  EXPECT_EQ(server.wsConnection(0).header("X-CLIENT-ID"), kUser);
  EXPECT_TRUE(manager->openEncryption());

  me->logout();
  ASSERT_TRUE(until([&] { return manager->connectState() == 3; }));
  // Gives a repeated sign-out reaction or a reconnection time to show up before the counts are
  // checked.
  settle();
  EXPECT_EQ(events("ms_login_session_or_user_error"), 1u);
  EXPECT_EQ(server.wsConnectionCount(), 1u);
}

}  // namespace widgettest
