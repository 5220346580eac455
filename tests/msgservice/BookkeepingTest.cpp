// Receive and send bookkeeping: acceptance of packages, joining of multi-package messages, acknowledgements and
// the listener lists.
#include <gtest/gtest.h>

#include "Recorders.h"
#include "WireCodec.h"
#include "msgservice/Ciphers.h"
#include "platform/dispatch/Dispatch.h"

namespace bookkeepingtest {

using foundation::Bytes;
using mstest::MessageEvents;

// The tests feed hand-built frames to the message manager and observe two outcomes: an event at
// the listener, or a drop counter for the reason of the refusal. This type stands in for the
// sending side: the manager hands it acknowledgements to settle and asks it for unfinished
// messages when sending is cancelled. Listener events travel over the main queue, so queues must
// be drained before events are counted. The later tests use the receive store, the send queue and
// the listener list on their own, without a manager.
struct SendSide : KLTMSInternalMessageManagerDelegate {
  KLTMSSendMessageManager send;
  // The result tells the manager whether the acknowledgement matched a message being sent. An
  // unmatched one produces no didSend event.
  bool msMessageManagerReviceSendAck(KLTMSMessageManager&, const KLTMSMessagePtr& ack) override {
    return send.processSendDoneMessageWith(*ack);
  }
  void msMessageManagerDidSendSystemMessage(KLTMSMessageManager&, const KLTMSMessagePtr&) override {}
  bool msMessageManagerMessgeIsSendDone(KLTMSMessageManager&, const KLTPackage&) override { return true; }
  // The order matters: messages already being sent come first, then the waiting ones, and
  // cancelling reports them in this order.
  std::vector<KLTMSMessagePtr> msMessageManagerNotSendDoneMessage(KLTMSMessageManager&) override {
    auto out = send.sendingMessages();
    for (auto& m : send.unSendMessages()) out.push_back(m);
    return out;
  }
};

class Bookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = KLTMSMessageManager::create();
    listener = std::make_shared<MessageEvents>();
    internal = std::make_shared<SendSide>();
    manager->addDelegate(listener, dispatch::mainQueue());
    manager->setInternalDelegate(internal);
  }
  // Hands one frame to the manager and then runs the queues. Without the drain the listener's
  // events would still be pending when a test counts them.
  void receive(const Bytes& frame) {
    manager->revicedPackage(frame);
    dispatch::drain();
  }
  // Makes the header of a package that is delivered as data. The count comes before the index in
  // the arguments, and the index starts at 1, so a whole message in one package is (id, 1, 1).
  static wire::Header data(std::uint64_t id, std::uint32_t count, std::uint32_t index) {
    wire::Header h;
    h.mainType = 30;
    h.serviceType = 1;
    h.subType = 3;
    h.pkgId = id;
    h.count = count;
    h.index = index;
    return h;
  }

  std::shared_ptr<KLTMSMessageManager> manager;
  std::shared_ptr<MessageEvents> listener;
  std::shared_ptr<SendSide> internal;
};

TEST_F(Bookkeeping, AcceptanceRules) {
  struct Case {
    const char* name;
    Bytes frame;
    bool delivered;
    std::optional<KLTMSDropReason> reason;
  };
  // Builds a frame that differs from an acceptable one in just what `change` touches, so the drop
  // reason can be tied to that one field. The body has 4 bytes, which makes the lengths 5 and 3
  // below wrong by one in either direction.
  auto with = [](auto change) {
    wire::Header h = data(7, 1, 1);
    change(h);
    return wire::encode(h, wire::bytesOf("body"));
  };
  Bytes swapped = wire::encode(data(7, 1, 1));
  const Bytes header = wire::encode(data(7, 1, 1));
  // Exchanging the first two bytes keeps the frame's size and the rest of its content, so the
  // refusal can come only from the magic.
  std::swap(swapped[0], swapped[1]);
  const Case cases[] = {
      {"whole package", wire::encode(data(7, 1, 1), wire::bytesOf("body")), true, {}},
      {"header only", wire::encode(data(7, 1, 1)), true, {}},
      {"83 bytes", Bytes(header.begin(), header.begin() + 83), false, KLTMSDropReason::TooShort},
      {"empty", Bytes{}, false, KLTMSDropReason::TooShort},
      {"magic FF CA", swapped, false, KLTMSDropReason::BadMagic},
      {"other magic", with([](auto& h) { h.magic = 0x1234; }), false, KLTMSDropReason::BadMagic},
      {"index 0", with([](auto& h) { h.index = 0; }), false, KLTMSDropReason::BadIndex},
      {"count 0", with([](auto& h) { h.count = 0; h.index = 0; }), false, KLTMSDropReason::BadIndex},
      {"index past count", with([](auto& h) { h.count = 2; h.index = 3; }), false, KLTMSDropReason::BadIndex},
      {"length too long", with([](auto& h) { h.length = 5; }), false, KLTMSDropReason::LengthMismatch},
      {"length too short", with([](auto& h) { h.length = 3; }), false, KLTMSDropReason::LengthMismatch},
      {"huge length", with([](auto& h) { h.length = 0xFFFFFFFF; }), false, KLTMSDropReason::LengthMismatch},
      {"bad compressed body", with([](auto& h) { h.metaType = 0x111; }), false, KLTMSDropReason::BadBody},
  };
  for (const auto& c : cases) {
    // One manager and one listener serve the whole table, so their counters keep growing. Each
    // case therefore compares with the values taken just before its frame.
    const auto before = listener->count("data");
    const auto droppedBefore = c.reason ? manager->dropCount(*c.reason) : 0;
    receive(c.frame);
    EXPECT_EQ(listener->count("data") - before, c.delivered ? 1u : 0u) << c.name;
    if (c.reason) {
      EXPECT_EQ(manager->dropCount(*c.reason), droppedBefore + 1) << c.name;
    }
  }
}

TEST_F(Bookkeeping, SystemAndDataMessagesGoToTheirEvents) {
  auto sys = data(1, 1, 1);
  // Main type 1, and main type 2 with service type 2, both end in the system event; the unchanged
  // header from data() ends in the data event. That makes two system messages and one data
  // message.
  sys.mainType = 1;
  receive(wire::encode(sys));
  sys.mainType = 2;
  sys.serviceType = 2;
  receive(wire::encode(sys));
  receive(wire::encode(data(2, 1, 1), wire::bytesOf("{}")));
  EXPECT_EQ(listener->count("system"), 2u);
  ASSERT_EQ(listener->count("data"), 1u);
  EXPECT_EQ(*listener->of("data")[0].message->contentData(), wire::bytesOf("{}"));
}

TEST_F(Bookkeeping, CompressedBodiesArriveInflated) {
  const Bytes json = wire::bytesOf(R"({"version":"1.0.0"})");
  auto h = data(3, 1, 1);
  // This meta type makes the receiver inflate the body. The same value is used for zip and for
  // gzip data, so it does not tell the two apart.
  h.metaType = 0x111;
  receive(wire::encode(h, *Compresse::compressedZipData(json)));
  ASSERT_EQ(listener->count("data"), 1u);
  EXPECT_EQ(*listener->of("data")[0].message->contentData(), json);

  // A body that would inflate past 16 MB is dropped.
  auto bomb = Compresse::compressedGZipData(Bytes(Compresse::kMaxInflatedSize + 1, 0));
  receive(wire::encode(h, *bomb));
  EXPECT_EQ(listener->count("data"), 1u);
  EXPECT_EQ(manager->dropCount(KLTMSDropReason::BadBody), 1u);
}

TEST_F(Bookkeeping, MultiPackageMessagesAreJoinedInIndexOrder) {
  // The packages arrive as 2, 3, 3, 1. Nothing is delivered until the gap at index 1 is filled,
  // and the repeated third package must neither complete the message nor be added twice.
  receive(wire::encode(data(9, 3, 2), wire::bytesOf("BB")));
  receive(wire::encode(data(9, 3, 3), wire::bytesOf("CCC")));
  receive(wire::encode(data(9, 3, 3), wire::bytesOf("CCC")));  // a duplicate is dropped
  EXPECT_EQ(listener->count("data"), 0u);
  EXPECT_EQ(manager->dropCount(KLTMSDropReason::Duplicate), 1u);
  receive(wire::encode(data(9, 3, 1), wire::bytesOf("A")));
  ASSERT_EQ(listener->count("data"), 1u);
  auto message = listener->of("data")[0].message;
  // The bodies are put together by index, not by arrival: A, BB and CCC give ABBCCC. The joined
  // message keeps the header of index 1, and the store holds none of its packages afterwards.
  EXPECT_EQ(message->pkgData(), wire::bytesOf("ABBCCC"));
  EXPECT_EQ(message->packageHeader().pkgIndex(), 1u);
  EXPECT_EQ(manager->revicedManager().pendingPackageCount(), 0u);

  // A package claiming another count for the same id is not mixed in.
  receive(wire::encode(data(10, 2, 1), wire::bytesOf("x")));
  // Same id 10, but a count of 3 against the 2 already recorded. It is counted as conflicting, and
  // the message stays incomplete.
  receive(wire::encode(data(10, 3, 2), wire::bytesOf("y")));
  EXPECT_EQ(manager->dropCount(KLTMSDropReason::Conflicting), 1u);

  // Two whole messages with the same id are two messages.
  receive(wire::encode(data(11, 1, 1), wire::bytesOf("one")));
  receive(wire::encode(data(11, 1, 1), wire::bytesOf("two")));
  // The total is the joined message from above plus these two. Packages with a count of 1 are not
  // checked for duplicates by id, and id 10 has delivered nothing.
  EXPECT_EQ(listener->count("data"), 3u);

  // A compressed message is inflated as a whole once joined.
  const Bytes json(10000, 'j');
  auto packed = *Compresse::compressedGZipData(json);
  const std::size_t half = packed.size() / 2;
  auto h1 = data(12, 2, 1), h2 = data(12, 2, 2);
  h1.metaType = h2.metaType = 0x111;
  // The second half goes first, and neither half is a complete compressed stream. Inflating
  // therefore has to wait for the join, or the content would be lost.
  receive(wire::encode(h2, Bytes(packed.begin() + half, packed.end())));
  receive(wire::encode(h1, Bytes(packed.begin(), packed.begin() + half)));
  ASSERT_EQ(listener->count("data"), 4u);
  EXPECT_EQ(*listener->of("data")[3].message->contentData(), json);
}

TEST_F(Bookkeeping, IncompleteMessagesExpire) {
  // Installed before the first package, so that its age is measured on the virtual clock and the
  // wait below takes no real time.
  dispatch::ScopedVirtualTime time;
  receive(wire::encode(data(20, 2, 1), wire::bytesOf("a")));
  dispatch::VirtualTime::advance(std::chrono::seconds(61));
  receive(wire::encode(data(20, 2, 2), wire::bytesOf("b")));  // the first half is gone: this one waits alone
  EXPECT_EQ(listener->count("data"), 0u);
  EXPECT_EQ(manager->dropCount(KLTMSDropReason::Expired), 1u);
  // The one pending package is the second half, kept as the start of a new incomplete message; the
  // expired first half has been counted as a drop. Resetting then forgets the rest without
  // delivering it.
  EXPECT_EQ(manager->revicedManager().pendingPackageCount(), 1u);
  manager->resetData();
  EXPECT_EQ(manager->revicedManager().pendingPackageCount(), 0u);
}

TEST(RevicedMessageManager, LimitsBoundWhatIsKept) {
  KLTMSRevicedMessageManager::Limits limits;
  limits.maxMessageBytes = 10;
  limits.maxPendingMessages = 2;
  KLTMSRevicedMessageManager kept(limits);
  // Builds a package with a body of `size` bytes, so the sums against the byte limit can be read
  // straight from the calls.
  auto pkg = [](std::uint64_t id, std::uint32_t count, std::uint32_t index, std::size_t size) {
    wire::Header h;
    h.pkgId = id;
    h.count = count;
    h.index = index;
    return KLTPackage::initWithNetPackageData(wire::encode(h, Bytes(size, 'x')));
  };
  EXPECT_FALSE(kept.addPkgToRevicedPkgs(pkg(1, 2, 1, 6)).dropped);
  // 6 + 6 = 12 bytes exceeds the limit of 10. The first package is dropped along with the second,
  // which also frees the place that message 1 held.
  EXPECT_EQ(kept.addPkgToRevicedPkgs(pkg(1, 2, 2, 6)).dropped, KLTMSDropReason::TooLarge);
  EXPECT_EQ(kept.pendingMessageCount(), 0u);  // the whole message is forgotten
  // Ids 2 and 3 take the two places for pending messages, so the package of id 4 is refused,
  // although its single byte is far below the size limit.
  EXPECT_FALSE(kept.addPkgToRevicedPkgs(pkg(2, 5, 1, 1)).dropped);
  EXPECT_FALSE(kept.addPkgToRevicedPkgs(pkg(3, 5, 1, 1)).dropped);
  EXPECT_EQ(kept.addPkgToRevicedPkgs(pkg(4, 5, 1, 1)).dropped, KLTMSDropReason::TooLarge);
  // A claimed count of four billion costs nothing until the packages come.
  EXPECT_FALSE(kept.addPkgToRevicedPkgs(pkg(2, 5, 2, 1)).dropped);
  // This arrives while ids 2 and 3 still hold both places. The package of id 2 just before was
  // accepted because it adds to a message already pending and needs no new place.
  EXPECT_EQ(kept.addPkgToRevicedPkgs(pkg(5, 0xFFFFFFFF, 7, 1)).dropped, KLTMSDropReason::TooLarge);
}

TEST_F(Bookkeeping, AcknowledgementsSettleTheMessageWithTheirId) {
  auto first = KLTMSMessage::initWithContent(wire::bytesOf("1"));
  auto second = KLTMSMessage::initWithContent(wire::bytesOf("2"));
  // Acknowledgements are matched by package id, so the checks below mean something only if the two
  // ids differ.
  ASSERT_NE(first->pkgId(), second->pkgId());
  internal->send.addMessage(first);
  internal->send.addMessage(second);
  // Messages are handed out in the order they were added, and handing one out moves it from
  // waiting to sending. With nothing left waiting the result is null.
  EXPECT_EQ(internal->send.nextMessage(), first);
  EXPECT_EQ(internal->send.nextMessage(), second);
  EXPECT_EQ(internal->send.nextMessage(), nullptr);

  auto ackOf = [](const KLTMSMessage& m) {
    wire::Header h;
    h.mainType = 30;
    h.metaType = 0x8011;
    // The message keeps its id as hexadecimal text while the header wants a number, hence the base
    // 16; reading it as decimal would acknowledge some other id.
    h.pkgId = std::stoull(m.pkgId(), nullptr, 16);
    return wire::encode(h);
  };
  wire::Header stray;
  stray.mainType = 30;
  stray.metaType = 0x8011;
  stray.pkgId = 1;
  receive(wire::encode(stray));
  EXPECT_EQ(listener->count("didSend"), 0u);

  // The second message is acknowledged before the first, which shows that settling goes by id and
  // not by order of sending. The first must remain in the sending list.
  receive(ackOf(*second));
  ASSERT_EQ(listener->count("didSend"), 1u);
  EXPECT_EQ(listener->of("didSend")[0].message->pkgId(), second->pkgId());
  ASSERT_EQ(internal->send.sendingMessages().size(), 1u);
  EXPECT_EQ(internal->send.sendingMessages()[0], first);
  receive(ackOf(*second));  // already settled
  EXPECT_EQ(listener->count("didSend"), 1u);
  EXPECT_EQ(listener->count("data"), 0u);  // acknowledgements are never delivered as data

  // Cancelling reports the sending messages, then the waiting ones.
  auto third = KLTMSMessage::initWithContent(wire::bytesOf("3"));
  // It is added but never taken with nextMessage, so it is still waiting while `first` is being
  // sent. Cancelling thus meets one message of each kind.
  internal->send.addMessage(third);
  manager->cancelSend();
  dispatch::drain();
  auto cancelled = listener->of("cancelled");
  ASSERT_EQ(cancelled.size(), 2u);
  EXPECT_EQ(cancelled[0].message, first);
  EXPECT_EQ(cancelled[1].message, third);

  // Moves the message rather than copying it: it leaves the sending list as it enters the failed
  // one. The reset that follows empties the waiting and failed lists too.
  internal->send.appendToFailedMessage(first);
  EXPECT_TRUE(internal->send.sendingMessages().empty());
  EXPECT_EQ(internal->send.sendFailedMessages().size(), 1u);
  internal->send.resetData();
  EXPECT_TRUE(internal->send.unSendMessages().empty());
  EXPECT_TRUE(internal->send.sendFailedMessages().empty());
}

TEST(SendMessageManager, FirstInsertionsGoAhead) {
  KLTMSSendMessageManager send;
  auto a = KLTMSMessage::initWithContent(wire::bytesOf("a"));
  auto b = std::make_shared<KLTHeartBeatMessage>(1);
  auto c = std::make_shared<KLTHeartBeatMessage>(1);
  send.addMessage(a);
  send.insertMessageAtFirstIndex(b);
  // Inserted after `b` but also at the front, so it overtakes it: the messages leave as c, b, a,
  // the reverse of the order in which they were put in.
  send.insertMessageAtFirstIndex(c);
  EXPECT_EQ(send.nextMessage(), c);
  EXPECT_EQ(send.nextMessage(), b);
  EXPECT_EQ(send.nextMessage(), a);
}

TEST(MulticastDelegate, QueuesNodesAndGoneListeners) {
  KLTMSMulticastDelegate<MessageEvents> list;
  auto queueA = dispatch::makeSerialQueue("test.a");
  auto queueB = dispatch::makeSerialQueue("test.b");
  auto twice = std::make_shared<MessageEvents>();
  auto gone = std::make_shared<MessageEvents>();
  // An entry is a listener together with a queue, so the same listener on two queues counts twice.
  // A null listener or a null queue is ignored, which leaves 3 entries from 5 calls.
  list.addDelegate(twice, queueA);
  list.addDelegate(twice, queueB);
  list.addDelegate(gone, queueA);
  list.addDelegate(nullptr, queueA);
  list.addDelegate(twice, nullptr);
  EXPECT_EQ(list.count(), 3u);
  // The list does not keep its listeners alive, so this destroys the object. Its entry remains
  // until the next invoke finds it gone.
  gone.reset();
  auto m = KLTMSMessage::initWithContent(std::nullopt);
  // The call is posted to each entry's own queue, so the drain has to come before counting. The
  // message is captured by value, which keeps it alive until those queues have run.
  list.invoke([m](MessageEvents& l) { l.add("event", m); });
  dispatch::drain();
  EXPECT_EQ(twice->count("event"), 2u);
  EXPECT_EQ(list.count(), 2u);  // the gone listener's node is removed

  // With a queue given, just the entry for that pair goes, and the one on queueB still receives
  // the next event: 2 + 1 = 3. Without a queue, as below, the listener is removed whatever its
  // queue.
  list.removeDelegate(twice.get(), queueA);
  EXPECT_EQ(list.count(), 1u);
  list.invoke([m](MessageEvents& l) { l.add("event", m); });
  dispatch::drain();
  EXPECT_EQ(twice->count("event"), 3u);
  list.removeDelegate(twice.get());
  EXPECT_EQ(list.count(), 0u);
}

}  // namespace bookkeepingtest
