// The message service over a real WebSocket: system-ready, acknowledgements, live and offline delivery of business
// events with receipts, sign-in elsewhere, and the refusals.
#include "contract/Contract.h"
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace messageservicetest {

using MessageServiceTest = SandboxFixture;

// Drives a sandbox server from outside through a WebSocket client and looks into its outbox from
// inside with `inSandbox`. Each test signs members in over HTTP, connects with the session id,
// waits for the 1/0 package and only then sends requests built by `clientHeader`. Business events
// arrive as 30/1 packages, which `eventAbout` picks out by message id, while `pendingAbout` counts
// the same message's events still waiting in the store. A receipt is the event's own header sent
// back with a flag, and it is what takes the event out of the outbox.
wire::Header clientHeader(int mainType, int serviceType, std::uint64_t pkgId, const std::string& from) {
  wire::Header h;
  h.mainType = static_cast<std::uint8_t>(mainType);
  h.serviceType = static_cast<std::uint8_t>(serviceType);
  h.pkgId = pkgId;
  h.dataType = 0;
  h.fromId = from;
  h.toId = wire::kServiceId;
  return h;
}

// The waiting events of a member that name that message.
std::size_t pendingAbout(sandbox::SandboxStore& store, const std::string& userId, const std::string& messageId) {
  std::size_t n = 0;
  // Adds each comparison as 0 or 1. An entry whose body has no `n_data` or no `message_id`
  // compares as an empty string and adds nothing.
  for (const auto& entry : store.pendingOutbox(userId))
    n += Json::parse(entry.body, nullptr, false).value("n_data", Json::object()).value("message_id", "") == messageId;
  return n;
}

// The first received event of that type that names that message.
const wire::Package* eventAbout(WsClient& client, int mainType, int serviceType, const std::string& messageId) {
  // Points into `client.received`, so the client has to outlive the result. It stays null when no
  // event matched.
  const wire::Package* found = nullptr;
  // Scans the whole list again on each check, so an event that came before this call is found too.
  dispatch::runMainUntil([&] {
    for (const auto& p : client.received) {
      // An acknowledgement carries the main and service type of the package it answers, so without
      // the flag test the ack of a 30/1 receipt would pass for an event.
      if (p.header.mainType != mainType || p.header.serviceType != serviceType || p.header.has(wire::kMetaSendAck)) continue;
      const Json body = Json::parse(wire::textOf(p.body), nullptr, false);
      // `value` throws on anything but an object, so the type is tested first; an unparsable body
      // is simply passed over.
      if (body.is_object() && body.value("n_data", Json::object()).value("message_id", "") == messageId) {
        found = &p;
        return true;
      }
    }
    // A closed connection brings nothing more, so the wait ends there and the result stays null.
    return client.closed;
  });
  return found;
}

TEST_F(MessageServiceTest, ALiveSessionGetsSystemReadyAndEveryPackageIsAcknowledged) {
  const Json me = signIn(kTeacher);
  auto client = connect(me["session_id"]);
  // 1/0 is the system-ready package, which the server sends unasked and addresses to the signed-in
  // member.
  const auto* ready = client->waitFor(1, 0);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->header.toId, me["oid"]);

  client->sendPackage(clientHeader(2, 1, 0x1111, me["oid"]));  // heartbeat
  const auto* ack = client->waitFor(2, 1, wire::kMetaSendAck);
  ASSERT_NE(ack, nullptr);
  // The ack repeats the request's package id, 0x1111, which is how a client matches it to what it
  // sent. It has no body.
  EXPECT_EQ(ack->header.pkgId, 0x1111u);
  EXPECT_TRUE(ack->body.empty());
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(MessageServiceTest, AMessageIsPushedLiveToOtherMembersAndSettledByTheirReceipts) {
  const Json teacher = signIn(kTeacher);
  const Json parent = signIn(kParent);
  auto teacherClient = connect(teacher["session_id"]);
  auto parentClient = connect(parent["session_id"]);
  // Both must be ready before the message is sent, or the event could miss the live connection and
  // only wait in the outbox.
  ASSERT_NE(teacherClient->waitFor(1, 0), nullptr);
  ASSERT_NE(parentClient->waitFor(1, 0), nullptr);

  const Json sent = sendMessage(teacher["session_id"], kClassA, "明天带水杯");
  // Looks the event up by the id of the sent message, so that other 30/1 events cannot stand in
  // for it.
  const auto* event = eventAbout(*parentClient, 30, 1, sent["oid"]);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->header.dataType, 2);
  EXPECT_EQ(event->header.fromId, teacher["oid"]);
  EXPECT_EQ(event->header.toId, parent["oid"]);
  EXPECT_EQ(event->header.groupId, kClassA);
  const Json body = Json::parse(wire::textOf(event->body));
  EXPECT_EQ(body["version"], "1.0.0");
  EXPECT_EQ(body["n_data"]["message_id"], sent["oid"]);
  EXPECT_EQ(body["n_data"]["clazz_id"], kClassA);
  EXPECT_EQ(body["to_id"], parent["oid"]);
  EXPECT_EQ(body["n_utype"], 25);
  // The writer hears nothing of its own message.
  EXPECT_EQ(teacherClient->count(30, 1), 0u);

  const std::string parentId = parent["oid"];
  // Events about this one message, as against `waitingOf`, which counts everything the member has
  // waiting.
  const auto pending = [&](const std::string& userId) {
    return inSandbox([&] { return pendingAbout(server->store(), userId, sent["oid"]); });
  };
  const auto waitingOf = [&](const std::string& userId) {
    return inSandbox([&] { return server->store().pendingOutbox(userId).size(); });
  };
  // The outbox may hold other events as well, so the receipt is measured against this count and
  // not against zero.
  const std::size_t waiting = waitingOf(parentId);
  // A live push does not settle the event. It goes on waiting until the receipt comes.
  ASSERT_EQ(pending(parentId), 1u);
  // Starts from the event's header so that the ids stay as the server sent them. Only the flag,
  // the data type and the length change, because a receipt has no body.
  wire::Header receipt = event->header;
  receipt.metaType |= wire::kMetaReceipt;
  receipt.dataType = 0;
  receipt.length.reset();
  parentClient->sendPackage(receipt);
  // The outbox is read only after this ack, since an earlier read could come before the server has
  // handled the receipt.
  ASSERT_NE(parentClient->waitFor(30, 1, wire::kMetaSendAck), nullptr);
  EXPECT_EQ(pending(parentId), 0u);
  // Exactly one entry is gone, so the receipt settled its own event and left the others waiting.
  EXPECT_EQ(waitingOf(parentId), waiting - 1);
  // Members that were not connected find the event waiting.
  EXPECT_EQ(pending(teacher["oid"]), 0u);
  // This member neither connected nor sent a receipt, so the one event about the message is still
  // there.
  EXPECT_EQ(pending("5a0000000000000000000002"), 1u);
}

TEST_F(MessageServiceTest, ASeededMemberFindsTheLatestMessagesOfEachClassWaitingOnAFirstDevice) {
  // 李建军 has one child, in kClassB; 林晓雯 teaches both classes (and wrote some of the messages herself).
  struct Case {
    std::string phone;
    std::vector<std::string> classes;
  } cases[] = {{kParent2, {kClassB}}, {kTeacher, {kClassA, kClassB}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    const Json me = signIn(c.phone);
    const std::string session = me["session_id"];
    // What a first device should show: each class's latest page.
    std::vector<std::string> expected;
    for (const auto& classId : c.classes) {
      auto page = api("GET", "get_clazz_messages", {{"clazz_ids", classId}}, session).body["messages"];
      // The default page and the offline backlog have the same length, so this page is exactly
      // what the device should receive.
      ASSERT_EQ(page.size(), sandbox::SchoolService::kOfflineBacklog);
      // The page is newest first. Reading it backwards gives oldest first within a class, while
      // the classes keep the order of the case.
      for (auto m = page.rbegin(); m != page.rend(); ++m) expected.push_back((*m)["oid"]);
    }
    auto client = connect(session);
    ASSERT_NE(client->waitFor(1, 0), nullptr);
    EXPECT_EQ(client->count(30, 1), 0u);  // nothing before the device asks
    client->sendPackage(clientHeader(3, 1, 0x3333, me["oid"]));
    // Stops once enough events are in; the comparison with `expected` below then checks their
    // number, order and ids.
    ASSERT_TRUE(dispatch::runMainUntil([&] { return client->count(30, 1) >= expected.size(); }));
    std::vector<std::string> delivered;
    for (const auto& p : client->received) {
      if (p.header.mainType != 30 || p.header.serviceType != 1) continue;
      const Json body = Json::parse(wire::textOf(p.body));
      // `checkEvent` gives an empty result when the body fits the contract of event 3001.
      // Otherwise the trace shows the body.
      EXPECT_TRUE(contract::Contract::shared().checkEvent(3001, body).empty()) << body.dump();
      EXPECT_EQ(body["to_id"], me["oid"]);
      EXPECT_EQ(body["n_utype"], me["user_type"]);
      EXPECT_EQ(p.header.groupId, body["n_data"]["clazz_id"]);
      delivered.push_back(body["n_data"]["message_id"]);
      // Receipts settle them, as the client sends them.
      wire::Header receipt = p.header;
      receipt.metaType |= wire::kMetaReceipt;
      receipt.dataType = 0;
      receipt.length.reset();
      client->sendPackage(receipt);
    }
    // Each class's oldest first, as they were written.
    EXPECT_EQ(delivered, expected);
    // The receipts' acks are not awaited here, so the outbox is polled until the last one has been
    // settled.
    ASSERT_TRUE(dispatch::runMainUntil([&] { return inSandbox([&] { return server->store().pendingOutbox(me["oid"]).empty(); }); }));
    // Another new device of the member finds nothing waiting any more.
    auto second = connect(sessionOf(c.phone));
    ASSERT_NE(second->waitFor(1, 0), nullptr);
    second->sendPackage(clientHeader(3, 1, 0x4444, me["oid"]));
    // The ack shows that the server took this request too, so the zero count below is not just a
    // request still under way.
    ASSERT_NE(second->waitFor(3, 1, wire::kMetaSendAck), nullptr);
    EXPECT_EQ(second->count(30, 1), 0u);
  }
}

TEST_F(MessageServiceTest, TheOfflineRequestDeliversWhatWaitedAlsoAfterARestart) {
  const Json teacher = signIn(kTeacher);
  const Json parent = signIn(kParent);
  const Json sent = sendMessage(teacher["session_id"], kClassA, "今天的作业");
  // Restarts after the message was stored and before the parent ever connected. The event and the
  // parent's session must both come back from disk.
  startServer();  // same data directory

  auto client = connect(parent["session_id"]);
  ASSERT_NE(client->waitFor(1, 0), nullptr);
  EXPECT_EQ(client->count(30, 1), 0u);
  client->sendPackage(clientHeader(3, 1, 0x2222, parent["oid"]));
  // The seeded backlog may be delivered as well, so the event is sought by message id and not by
  // position.
  EXPECT_NE(eventAbout(*client, 30, 1, sent["oid"]), nullptr);
  EXPECT_NE(client->waitFor(3, 1, wire::kMetaSendAck), nullptr);
}

TEST_F(MessageServiceTest, RevokedSessionsGarbageAndASecondSessionEndConnections) {
  // An id that no sign-in gave out is closed with 4001, the same code a revoked session gets at
  // the end.
  auto unknown = connect("nothing");
  ASSERT_TRUE(unknown->waitClosed());
  EXPECT_EQ(unknown->closeCode, 4001);

  const Json parent = signIn(kParent);
  struct Case {
    const char* name;
    wire::Bytes frame;
  } garbage[] = {
      {"not enciphered", wire::encode(clientHeader(2, 1, 1, parent["oid"]))},
      {"too short", wire::encrypt(wire::bytesOf("short"))},
      {"wrong magic", [&] { auto h = clientHeader(2, 1, 1, parent["oid"]); h.magic = 0xFFCA; return wire::encrypt(wire::encode(h)); }()},
      {"index past count", [&] { auto h = clientHeader(2, 1, 1, parent["oid"]); h.index = 2; return wire::encrypt(wire::encode(h)); }()},
      {"compressed body that is not zlib", [&] {
         auto h = clientHeader(30, 1, 1, parent["oid"]);
         // The flag promises a compressed body while the bytes are plain text, so the enciphering
         // and header are good and only inflating fails.
         h.metaType |= wire::kMetaCompressed;
         return wire::encrypt(wire::encode(h, wire::bytesOf("plain text")));
       }()},
  };
  for (const auto& c : garbage) {
    SCOPED_TRACE(c.name);
    // Each bad frame costs its connection, so every case opens a new one. The session itself
    // survives and connects again.
    auto client = connect(parent["session_id"]);
    ASSERT_NE(client->waitFor(1, 0), nullptr);
    client->sendRaw(c.frame);
    ASSERT_TRUE(client->waitClosed());
    // 1007 is WebSocket's close code for payload data that does not fit its message type.
    EXPECT_EQ(client->closeCode, 1007);
  }

  auto first = connect(parent["session_id"]);
  ASSERT_NE(first->waitFor(1, 0), nullptr);
  // A new sign-in of the same member. The notice 2/2 goes to the older connection only.
  auto second = connect(sessionOf(kParent));
  ASSERT_NE(second->waitFor(1, 0), nullptr);
  EXPECT_NE(first->waitFor(2, 2), nullptr);  // signed in elsewhere
  EXPECT_EQ(second->count(2, 2), 0u);

  // Revokes by phone number, so the session that worked a moment ago is now refused like an
  // unknown one.
  inSandbox([&] { server->service().revokeSessionsOf(kParent); });
  auto after = connect(parent["session_id"]);
  ASSERT_TRUE(after->waitClosed());
  EXPECT_EQ(after->closeCode, 4001);
}

}  // namespace messageservicetest
}  // namespace sandboxtest
