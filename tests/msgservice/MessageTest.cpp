// The message model: construction, the compression switch, packages, joining and the system's own messages.
#include <set>

#include <gtest/gtest.h>

#include "WireCodec.h"
#include "msgservice/Ciphers.h"
#include "msgservice/Message.h"
#include "platform/foundation/Clock.h"

namespace messagetest {

using foundation::Bytes;

// The data type follows from the content: none gives KLTPkgDataEmpty, bytes give KLTPkgDataBinary.
// An empty message keeps 0 for count and index in its own header, and package() puts 1 of 1 into
// the header of the package it returns.
TEST(Message, MadeFromContent) {
  auto empty = KLTMSMessage::initWithContent(std::nullopt);
  EXPECT_EQ(empty->dataType(), KLTPkgDataEmpty);
  EXPECT_TRUE(empty->pkgData().empty());
  EXPECT_EQ(empty->packageHeader().pkgCount(), 0u);
  EXPECT_EQ(empty->packageHeader().pkgIndex(), 0u);
  auto p = empty->package();
  EXPECT_EQ(p.head.pkgCount(), 1u);
  EXPECT_EQ(p.head.pkgIndex(), 1u);
  EXPECT_EQ(p.head.pkgLength(), 0u);

  auto full = KLTMSMessage::initWithContent(wire::bytesOf("hello"));
  EXPECT_EQ(full->dataType(), KLTPkgDataBinary);
  EXPECT_EQ(full->packageHeader().pkgCount(), 1u);
  EXPECT_FALSE(full->isRevicedPackage());
  EXPECT_EQ(full->sourcPlatfrom(), 0x10u);
  auto frame = wire::decode(full->package().packageData());
  EXPECT_EQ(frame->body, wire::bytesOf("hello"));
  EXPECT_EQ(*frame->header.length, 5u);

  // A path that cannot be read still gives a message, with an empty body, so the result alone does
  // not tell a caller that the file was missing.
  auto missing = KLTMSMessage::initWithFile("/nonexistent/kolumta/file");
  EXPECT_TRUE(missing->pkgData().empty());
}

TEST(Message, PackageIdsAreTimeAndUnique) {
  // A millisecond later than any id made so far in this process (a fresh id is the latest one).
  const auto ms = static_cast<std::int64_t>(std::stoull(KLTMSMessage(wire::bytesOf("x")).pkgId(), nullptr, 16)) + 1;
  // With the clock standing still, the thousand ids cannot get their difference from the time.
  // Starting one past the latest id lets the first new id equal the clock value exactly.
  foundation::Clock::setFixedNow(ms);
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(KLTMSMessage(wire::bytesOf("x")).pkgId());
  // Lifts the fixed time again once the ids are made; the checks below need only the collected
  // strings.
  foundation::Clock::setNowSource({});
  EXPECT_EQ(ids.size(), 1000u);  // one millisecond, a thousand different ids
  for (const auto& id : ids) {
    EXPECT_EQ(id.size(), 16u);
    EXPECT_GE(std::stoull(id, nullptr, 16), static_cast<std::uint64_t>(ms));
  }
  // 16 hex digits and the terminating zero.
  char first[17];
  std::snprintf(first, sizeof first, "%016llx", static_cast<unsigned long long>(ms));
  // The set sorts as text, which for zero-padded hex of equal width is also numeric order, so its
  // first element is the smallest id.
  EXPECT_EQ(*ids.begin(), first);
}

TEST(Message, CompressionSwitch) {
  const Bytes content(5000, 'k');
  auto m = KLTMSMessage::initWithContent(content);
  m->setIsCompressed(false);  // not compressed: nothing changes
  EXPECT_EQ(m->pkgData(), content);
  m->setIsCompressed(true);
  const Bytes once = m->pkgData();
  // Compression adds 0x100 to the plain 0x11.
  EXPECT_EQ(m->metaType(), 0x111u);
  EXPECT_LT(once.size(), content.size());
  // 0x78 is the usual first byte of a zlib stream; gzip data would start with 0x1f.
  EXPECT_EQ(once[0], 0x78);
  m->setIsCompressed(true);  // twice compresses once
  EXPECT_EQ(m->pkgData(), once);
  EXPECT_EQ(*m->contentData(), content);
  // The length in the package header counts the bytes as sent, here the compressed ones, not the
  // 5000 of the content.
  EXPECT_EQ(m->package().head.pkgLength(), once.size());

  // A received copy keeps the flag and the compressed body, and reads the same content.
  auto received = KLTMSMessage::initWithNetPackageData(m->package().packageData());
  auto copy = received->mutableCopy();
  auto sub = received->toSubClassObject<KLTAckMessage>();
  // The cast gives both entries one pointer type, which the initializer list needs. `copy` and
  // `sub` keep the objects alive during the loop.
  for (const KLTMSMessage* c : {copy.get(), static_cast<KLTMSMessage*>(sub.get())}) {
    EXPECT_TRUE(c->isCompressed());
    EXPECT_EQ(c->pkgData(), once);
    EXPECT_EQ(*c->contentData(), content);
    EXPECT_TRUE(c->isRevicedPackage());
  }
  // Switching off inflates the body as well as clearing 0x100, so flag and bytes keep matching.
  m->setIsCompressed(false);
  EXPECT_EQ(m->pkgData(), content);
  EXPECT_EQ(m->metaType(), 0x11u);

  // A body flagged compressed that does not inflate gives no content, and removing the flag keeps it intact.
  wire::Header w;
  w.metaType = 0x111;
  auto bad = KLTMSMessage::initWithNetPackageData(wire::encode(w, wire::bytesOf("not zlib")));
  EXPECT_FALSE(bad->contentData());
  EXPECT_FALSE(bad->prepareContent());
  // The flag stays set when inflating fails; clearing it would pass off the unreadable bytes as
  // plain content.
  bad->setIsCompressed(false);
  EXPECT_TRUE(bad->isCompressed());
  EXPECT_EQ(bad->pkgData(), wire::bytesOf("not zlib"));
}

TEST(Message, SplitAndJoin) {
  Bytes body(9000);
  // 4000 is not a multiple of 251, so the pieces start with different values (0, 235 and 219) and
  // a join in the wrong order shows. With 250 the two full pieces would be identical.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i % 251);
  wire::Header w;
  w.mainType = 30;
  auto m = KLTMSMessage::initWithNetPackageData(wire::encode(w, body));
  EXPECT_EQ(m->packageMaxSize(), 4000u);
  auto pieces = m->multPackages();
  ASSERT_EQ(pieces.size(), 3u);
  const std::size_t sizes[] = {4000, 4000, 1000};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].contentData.size(), sizes[i]);
    EXPECT_EQ(pieces[i].head.pkgIndex(), i + 1);
    EXPECT_EQ(pieces[i].head.pkgCount(), 3u);
    EXPECT_EQ(pieces[i].head.pkgLength(), sizes[i]);
  }
  // Given as 3, 1, 2: the join orders by package index, not by position in the list.
  auto joined = KLTMSMessage::mergePkgsToMessage({pieces[2], pieces[0], pieces[1]});
  EXPECT_EQ(joined->pkgData(), body);
  EXPECT_EQ(joined->packageHeader().pkgIndex(), 1u);

  // Joining does not insist on a full set: two of three pieces give the first 8000 bytes, so
  // whoever collects the pieces has to check the count first.
  auto two = KLTMSMessage::mergePkgsToMessage({pieces[1], pieces[0]});
  EXPECT_EQ(two->pkgData(), Bytes(body.begin(), body.begin() + 8000));
  EXPECT_EQ(KLTMSMessage::mergePkgsToMessage({}), nullptr);

  // An empty message still yields one package, so it can be sent like one with content.
  auto emptyPieces = KLTMSMessage::initWithContent(std::nullopt)->multPackages();
  ASSERT_EQ(emptyPieces.size(), 1u);
  EXPECT_EQ(emptyPieces[0].head.pkgCount(), 1u);
  // Input that does not make a package gives null instead of an empty message, so callers must
  // check the result.
  EXPECT_EQ(KLTMSMessage::initWithNetPackageData(Bytes(83, 0)), nullptr);
}

TEST(Message, TheSystemsOwnMessages) {
  struct Case {
    std::shared_ptr<KLTMSMessage> message;
    // Main, service and sub type, in that order.
    std::array<int, 3> type;
    std::string body;
    std::string groupId;
  };
  const std::string zeros(24, '0');
  const Case cases[] = {
      {std::make_shared<KLTAckMessage>(), {1, 1, 0}, "ping", zeros},
      {std::make_shared<KLTHeartBeatMessage>(1), {2, 1, 0}, "", zeros},
      {std::make_shared<KLTEchoMessage>("echo"), {7, 1, 0}, "echo", zeros},
      {std::make_shared<KLTBoardCastMessage>("all"), {8, 0, 0}, "all", std::string(24, 'f')},
      {KLTRequesOffineMessage::initWithReady(), {3, 1, 0}, "", zeros},
  };
  for (const auto& c : cases) {
    // Going through the encoded bytes and the test-side decoder checks what is really sent, not
    // just what the getters return.
    auto frame = wire::decode(c.message->package().packageData());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.mainType, c.type[0]);
    EXPECT_EQ(frame->header.serviceType, c.type[1]);
    EXPECT_EQ(frame->header.subType, c.type[2]);
    EXPECT_EQ(frame->body, wire::bytesOf(c.body));
    // The expected data type is derived from the body: 0 when it is empty, otherwise 1.
    EXPECT_EQ(frame->header.dataType, c.body.empty() ? 0 : 1);
    EXPECT_EQ(frame->header.metaType, 0x11u);
    EXPECT_EQ(frame->header.groupId, c.groupId);
  }
}

TEST(Message, AcknowledgementAnswerAndReceipt) {
  wire::Header w;
  w.mainType = 30;
  w.serviceType = 1;
  w.subType = 3;
  w.dataType = 2;
  w.metaType = 0x111;
  w.pkgId = 0x0000018c0a0b0c0d;
  w.count = 3;
  w.index = 2;
  w.fromId = "aaaaaaaaaaaaaaaaaaaaaaaa";
  w.toId = "bbbbbbbbbbbbbbbbbbbbbbbb";
  w.groupId = "cccccccccccccccccccccccc";
  // The source is deliberately awkward, a compressed package numbered 2 of 3, to show which header
  // fields a receipt keeps and which it resets.
  auto received = KLTMSMessage::initWithNetPackageData(wire::encode(w, *Compresse::compressedGZipData(wire::bytesOf("{}"))));

  auto receipt = KLTRequesOffineMessage::initWithRevicedMessage(*received);
  // The receipt adds 0x4000 to the received 0x111. The compression bit stays although the body is
  // empty.
  EXPECT_EQ(receipt->metaType(), 0x4111u);
  EXPECT_TRUE(receipt->pkgData().empty());
  auto sent = wire::decode(receipt->package().packageData());
  // The id is carried over, which ties the receipt to the message it confirms, while 2 of 3
  // becomes 1 of 1 because the receipt is a single package.
  EXPECT_EQ(sent->header.pkgId, w.pkgId);
  EXPECT_EQ(sent->header.count, 1u);
  EXPECT_EQ(sent->header.index, 1u);
  EXPECT_EQ(sent->header.mainType, 30);
  EXPECT_EQ(sent->header.serviceType, 1);
  EXPECT_EQ(sent->header.subType, 3);
  EXPECT_EQ(sent->header.fromId, w.fromId);  // not swapped
  EXPECT_EQ(sent->header.toId, w.toId);
  EXPECT_EQ(sent->header.groupId, w.groupId);

  wire::Header req;
  req.mainType = 1;
  req.serviceType = 1;
  auto request = KLTMSMessage::initWithNetPackageData(wire::encode(req, wire::bytesOf("token-42")));
  auto answer = KLTAckMessage::initWithMessage(*request);
  // The answer returns the request's body unchanged.
  EXPECT_EQ(answer->pkgData(), wire::bytesOf("token-42"));
  EXPECT_EQ(answer->mainType(), 1);
  EXPECT_EQ(answer->serviceType(), 1);
  EXPECT_EQ(answer->ackType(), 0);
  EXPECT_NE(answer->description().find("\"header\""), std::string::npos);
}

}  // namespace messagetest
