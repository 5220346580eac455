// Pushed business events: the receiver manager's version check and dispatch by business type on its receive
// queue, class messages fetched, stored and counted, notices handed to the notice keeper, the sound and vibration
// settings, and the same JSON arriving as a push-client custom message.
#include <set>

#include "BackgroundFixture.h"
#include "contract/Contract.h"
#include "WireCodec.h"
#include "msgservice/KLTMSReceivers.h"
#include "msgservice/KLTMessageManager.h"
#include "store/KLTClass.h"
#include "store/KLTMessage.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSystemNotice.h"
#include "store/KLTSystemNoticeEntity.h"

namespace receiverstest {

using namespace bgtest;

// A received data message of the business type with a JSON body.
KLTMSMessageEntityPtr event(std::uint8_t main, std::uint8_t service, const std::string& body) {
  wire::Header h;
  h.mainType = main;
  h.serviceType = service;
  h.dataType = 2;
  h.pkgId = 0x18c0000000000001ULL;
  auto data = wire::encode(h, wire::Bytes(body.begin(), body.end()));
  auto message = KLTMSMessage::initWithNetPackageData(data);
  return message ? message->toSubClassObject<KLTMSMessageEntity>() : nullptr;
}

Json classMessageEvent(std::string version = "1.0.0") {
  Json j = {{"n_type", 3001},
            {"n_data", {{"message_id", "m9"}, {"clazz_id", "c1"}}},
            {"from_id", "aaaaaaaaaaaaaaaaaaaaaaaa"},
            {"group_id", "bbbbbbbbbbbbbbbbbbbbbbbb"}};
  if (!version.empty()) j["version"] = version;
  return j;
}

class ReceiverTest : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    show = pathOf("get_message_object_show", "KLTMessageService");
    server.route("GET", show,
                 fixture::Reply::json({{"oid", "m9"}, {"clazz_id", "c1"}, {"content", "家长会"},
                                       {"created_at", 1'767'225'000'000}, {"send_user_id", "t9"},
                                       {"send_user_name", "周建国"}, {"confirm_status", 0}, {"message_show_type", 10}}));
    container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", {{{"oid", "c1"}}}}});
    signIn(75);
    receivers = container->get<KLTMSReceiverManager>();
  }
  std::size_t sounds() { return device::SystemSound::recorder().count("play"); }
  std::vector<std::uint32_t> soundIds() {
    std::vector<std::uint32_t> ids;
    for (const auto& c : device::SystemSound::recorder().calls("play")) ids.push_back(c.args["soundId"]);
    return ids;
  }

  std::string show;
  std::shared_ptr<KLTMSReceiverManager> receivers;
};

TEST_F(ReceiverTest, RegistersElevenReceiversOnceOnTheReceiveQueue) {
  receivers->awakeFromContainer();  // a second wake-up sets nothing up again
  dispatch::drain();
  auto list = receivers->workReceivers();
  ASSERT_EQ(list.size(), 11u);
  std::vector<std::int64_t> types;
  for (const auto& r : list) types.push_back(r->businessType());
  EXPECT_EQ(types, (std::vector<std::int64_t>{3002, 3001, 2000, 2001, 2002, 2005, 2010, 2011, 2012, 2020, 5000}));
  EXPECT_EQ(container->get<KLTMSReceiverManager>(), receivers);
}

TEST_F(ReceiverTest, ClassMessageEventIsFetchedStoredCountedAndSounded) {
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  receivers->handleMSMsg(event(30, 1, classMessageEvent().dump()));
  ASSERT_TRUE(until([&] { return posts.count(KLTDidReceiveMessageNotification) == 1; }));
  EXPECT_EQ(requestsOf(show).size(), 1u);
  EXPECT_EQ(requestsOf(show).at(0).queryItem("message_id"), "m9");
  auto stored = KLTMessageEntity::findByUserIdMessageId(std::string(kUser), std::string("m9"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state(), 1);
  EXPECT_EQ(stored->from_id(), "aaaaaaaaaaaaaaaaaaaaaaaa");
  auto read = KLTReadEntity::findOrInsertByUserId(std::string(kUser), std::string("c1"));
  EXPECT_EQ(read->unread_message_count(), 1);
  EXPECT_EQ(soundIds(), (std::vector<std::uint32_t>{1007, 4095}));
}

TEST_F(ReceiverTest, EventsThatFailTheVersionOrIdsOrTypeReachNothing) {
  const std::vector<std::pair<std::string, KLTMSMessageEntityPtr>> dropped = {
      {"other version", event(30, 1, classMessageEvent("1.0").dump())},
      {"trailing blank", event(30, 1, classMessageEvent("1.0.0 ").dump())},
      {"no version", event(30, 1, classMessageEvent("").dump())},
      {"array body", event(30, 1, "[1,2]")},
      {"bare string", event(30, 1, "\"1.0.0\"")},
      {"not JSON", event(30, 1, "version 1.0.0")},
      {"null class id",
       event(30, 1, Json{{"version", "1.0.0"}, {"n_data", {{"message_id", "m9"}, {"clazz_id", nullptr}}}}.dump())},
      {"empty class id",
       event(30, 1, Json{{"version", "1.0.0"}, {"n_data", {{"message_id", "m9"}, {"clazz_id", ""}}}}.dump())},
      {"type 4001", event(40, 1, Json{{"version", "1.0.0"}, {"oid", "n1"}}.dump())},
      {"type 3003", event(30, 3, classMessageEvent().dump())},
  };
  for (const auto& [name, message] : dropped) {
    ASSERT_TRUE(message) << name;
    receivers->handleMSMsg(message);
  }
  receivers->handleMSMsg(nullptr);
  settle();
  EXPECT_EQ(requestCountBesidesFeedback(), 0u);
  EXPECT_EQ(sounds(), 0u);
  // A valid event after all of them is still dispatched.
  receivers->handleMSMsg(event(30, 1, classMessageEvent().dump()));
  ASSERT_TRUE(until([&] { return requestsTo(show) == 1; }));
}

TEST_F(ReceiverTest, NoticeEventsGoToTheNoticeKeeperAndSoundEvenWhenNotStored) {
  std::vector<KLTSystemNotice::Announcement> seen;
  auto sub = container->get<KLTSystemNotice>()->didReceiveSystemNotice().subscribe(
      [&](const KLTSystemNotice::Announcement& a) { seen.push_back(a); });
  KLTAppData::appData().setUseSound(false);
  receivers->handleMSMsg(event(20, 10, Json{{"version", "1.0.0"}, {"oid", "n1"}, {"n_type", 2010},
                                            {"n_text", "张三申请加入"}, {"n_utype", 75}, {"created_at", 5},
                                            {"unknown", 1}}
                                           .dump()));
  receivers->handleMSMsg(event(20, 11, Json{{"version", "1.0.0"}, {"n_type", 2011}}.dump()));  // no oid
  ASSERT_TRUE(until([&] { return seen.size() == 1 && sounds() == 2; }));
  EXPECT_EQ(soundIds(), (std::vector<std::uint32_t>{4095, 4095}));  // vibration only
  ASSERT_EQ(seen[0].first.size(), 1u);
  EXPECT_EQ(seen[0].first[0]->n_text(), "张三申请加入");
  EXPECT_EQ(seen[0].second, 75);
  auto stored = KLTSystemNoticeEntity::findByUserId(std::string(kUser), KLTUserTypeTeacher);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->oid(), "n1");
  EXPECT_EQ(requestCountBesidesFeedback(), 0u);
  sub.dispose();
}

TEST_F(ReceiverTest, PushedNoticesForEveryRoleOrWithTheirDealMarkAreKeptAsThePollKeepsThem) {
  auto push = [&](const Json& body) {
    EXPECT_EQ(contract::Contract::shared().checkEvent(2010, body), std::vector<std::string>()) << body.dump();
    std::vector<KLTSystemNotice::Announcement> seen;
    auto sub = container->get<KLTSystemNotice>()->didReceiveSystemNotice().subscribe(
        [&](const KLTSystemNotice::Announcement& a) { seen.push_back(a); });
    receivers->handleMSMsg(event(20, 10, body.dump()));
    EXPECT_TRUE(until([&] { return seen.size() == 1; }));
    sub.dispose();
  };
  auto joinRequest = [](const std::string& oid, int role, std::optional<int> dealt) {
    Json body = {{"version", "1.0.0"},
                 {"oid", oid},
                 {"n_type", 2010},
                 {"n_text", "张三申请加入"},
                 {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a-" + oid}}},
                 {"n_utype", role},
                 {"created_at", 5}};
    if (dealt) body["is_deal"] = *dealt;
    return body;
  };
  auto listed = [](std::int64_t role) {
    std::set<std::string> oids;
    for (const auto& notice : KLTSystemNoticeEntity::findByUserId(std::string(kUser), static_cast<KLTUserType>(role)))
      oids.insert(notice->oid().value_or(""));
    return oids;
  };
  struct Case {
    const char* name;
    Json body;
    bool forTeachers, forParents;
  };
  const Case cases[] = {
      {"for teachers", joinRequest("n1", 75, std::nullopt), true, false},
      {"for every role", joinRequest("n2", 0, std::nullopt), true, true},
      {"waiting", joinRequest("n3", 75, 0), true, false},
      {"dealt with elsewhere", joinRequest("n4", 75, 1), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    push(c.body);
    const std::string oid = c.body["oid"];
    EXPECT_EQ(listed(75).count(oid), c.forTeachers ? 1u : 0u);
    EXPECT_EQ(listed(25).count(oid), c.forParents ? 1u : 0u);
  }
  // A notice the user handled stays handled when it is pushed again still waiting, as when the poll lists it so.
  auto handled = KLTSystemNoticeEntity::findByUserId(std::string(kUser), KLTUserTypeTeacher);
  ASSERT_FALSE(handled.empty());
  handled.front()->updateSync([&] { handled.front()->setIs_deal(true); });
  const std::string oid = handled.front()->oid().value_or("");
  push(joinRequest(oid, 75, 0));
  EXPECT_EQ(listed(75).count(oid), 0u);
}

TEST_F(ReceiverTest, BaseReceiverThatIsNotOverriddenFailsLoudly) {
  KLTBaseMSReceiver base;
  try {
    base.willReceiveMSMessage();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "mehtod not override exception: willReceiveMSMessage method must be override");
  }
}

// ---- the message manager

class MessageManagerTest : public ReceiverTest {
 protected:
  KLTMessageEntityPtr stored(const std::string& oid, const std::string& sender, std::int64_t showType = 10,
                             std::int64_t created = 1'767'225'000'000) {
    return KLTMessage::receiveMessage(Json{{"oid", oid}, {"clazz_id", "c1"}, {"content", "内容" + oid},
                                           {"send_user_id", sender}, {"created_at", created},
                                           {"message_show_type", showType}});
  }
  KLTReadEntityPtr read() { return KLTReadEntity::findOrInsertByUserId(std::string(kUser), std::string("c1")); }
};

TEST_F(MessageManagerTest, NewMessagesOfOthersAreCountedOnceAndTheFirstIsTheLatest) {
  auto manager = container->get<KLTMessageManager>();
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  auto a = stored("a", "t9", 10, 3000), b = stored("b", "t9", 10, 2000), c = stored("c", "t9", 10, 1000);
  auto mine = stored("d", kUser, 10, 4000);
  auto revoked = stored("e", "t9", 20, 500);
  manager->handleMessages({a, b, c, mine, revoked});
  dispatch::drain();
  EXPECT_EQ(read()->unread_message_count(), 3);
  // The newest message is the latest, wherever it stands in the list.
  EXPECT_EQ(read()->latest_message_time(), 4000.0);
  EXPECT_EQ(read()->latest_message_content(), mine->contentDescription());
  EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), 1u);

  // An older row again (no longer new) moves neither the count nor the latest values nor the polling point; an
  // empty list does nothing.
  auto again = KLTMessageEntity::findByUserIdMessageId(std::string(kUser), std::string("c"));
  ASSERT_TRUE(again);
  again->setIsNew(false);
  manager->handleMessages({again});
  manager->handleMessages({});
  dispatch::drain();
  EXPECT_EQ(read()->unread_message_count(), 3);
  EXPECT_EQ(read()->latest_message_time(), 4000.0);
  EXPECT_EQ(read()->latest_receive_message_time(), 4000.0);
  EXPECT_EQ(read()->latest_message_content(), mine->contentDescription());
  EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), 2u);

  // An older new message (a page of earlier ones) is counted but is not the latest; a newer one is.
  manager->handleMessages({stored("f", "t9", 10, 2500)});
  EXPECT_EQ(read()->unread_message_count(), 4);
  EXPECT_EQ(read()->latest_message_time(), 4000.0);
  auto newer = stored("g", "t9", 10, 4500);
  manager->handleMessages({newer});
  EXPECT_EQ(read()->unread_message_count(), 5);
  EXPECT_EQ(read()->latest_message_time(), 4500.0);
  EXPECT_EQ(read()->latest_receive_message_time(), 4500.0);
  EXPECT_EQ(read()->latest_message_content(), newer->contentDescription());
}

// The poll's path (stored and handled in one block on the store's queue) against the one-by-one path (stored, then
// handleMessages on the main thread): two users with the same read records receive the same replies, one a case,
// and after each have the same read records, the same other-role counts announced one by one and one did-receive
// notification.
TEST_F(MessageManagerTest, BatchedPathLeavesAndAnnouncesWhatTheOneByOnePathDoes) {
  // The teacher's classes c1 and c2; the parent's p1 and c2, so that c2's unread count is also the other role's.
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", {{{"oid", "c1"}}, {{"oid", "c2"}}}}});
  container->get<KLTClass>()->refreshParentClasses(
      Json{{"students", {{{"oid", "s1"}, {"clazzs", {{{"oid", "p1"}}, {{"oid", "c2"}}}}}}}});
  const std::string oneByOne = "5f1e2d3c4b5a69788796a501", batched = "5f1e2d3c4b5a69788796a502";
  const std::vector<std::string> classes = {"c1", "c2", "c3", "p1"};
  for (const auto& user : {oneByOne, batched}) {
    auto c1 = KLTReadEntity::findOrInsertByUserId(user, std::string("c1"));
    c1->updateSync([&] {
      c1->setLatest_message_content(std::string("周建国老师：开学通知"));
      c1->setLatest_message_time(2000.0);
      c1->setLatest_receive_message_time(2000.0);
      c1->setUnread_message_count(1);
    });
    auto p1 = KLTReadEntity::findOrInsertByUserId(user, std::string("p1"));
    p1->updateSync([&] { p1->setUnread_message_count(2); });
  }
  const std::string kReceiver = "receiver";  // stands for the receiving user as the sender
  const auto message = [](const char* oid, const char* clazz, std::int64_t created, const std::string& sender,
                          std::int64_t showType = 10) {
    return fixture::Reply::record("message", {{"oid", oid}, {"clazz_id", clazz}, {"created_at", created},
                                              {"send_user_id", sender}, {"send_user_name", "周建国"},
                                              {"content", std::string(showType == 20 ? "撤回了" : "内容") + oid},
                                              {"message_show_type", showType}});
  };
  struct Case {
    const char* name;
    std::vector<Json> messages;
    std::vector<std::int64_t> otherCounts;  // the other role's count after each message, the last one first
  };
  const Case cases[] = {
      {"new messages of others in two classes", {message("m3", "c2", 5000, "t9"), message("m2", "c1", 4000, "t9"),
                                                 message("m1", "c1", 3000, "t9")}, {2, 2, 3}},
      {"already stored, listed again", {message("m2", "c1", 4000, "t9")}, {3}},
      {"new but older than the class's latest", {message("m0", "c1", 1000, "t9")}, {3}},
      {"own message and a revoked one", {message("m5", "c2", 6000, kReceiver), message("m4", "c1", 5500, "t9", 20)},
       {3, 3}},
      {"a newer version of a stored message", {message("m3", "c2", 5000, "t9", 20)}, {3}},
      {"one message listed twice, of a class of no role", {message("m6", "c3", 7000, "t9"),
                                                           message("m6", "c3", 7000, "t9")}, {3, 3}},
  };
  auto manager = container->get<KLTMessageManager>();
  struct Seen {
    std::vector<std::int64_t> counts;
    std::size_t posts = 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto receive = [&](const std::string& user, bool batch) {
      Json list = Json::array();
      for (auto m : c.messages) {
        if (m["send_user_id"] == kReceiver) m["send_user_id"] = user;
        list.push_back(std::move(m));
      }
      const Json reply{{"messages", std::move(list)}};
      const auto& contract = contract::Contract::shared();
      EXPECT_EQ(contract.checkReply(*contract.operation("get_clazz_messages"), 200, reply), std::vector<std::string>());
      signIn(75, user);
      dispatch::drain();  // the sign-in's own count is announced before the messages'
      Seen seen;
      NotificationCounter posts({KLTDidReceiveMessageNotification});
      auto sub = manager->didChangeOtherUnreadMessageCount().subscribe(
          [&](std::int64_t count) { seen.counts.push_back(count); });
      if (batch) {
        manager->receiveMessagesInBackground(reply);
        EXPECT_TRUE(until([&] { return posts.count(KLTDidReceiveMessageNotification) > 0; }));
      } else {
        auto stored = KLTMessage::receiveMessages(reply);
        EXPECT_TRUE(stored);
        if (stored) manager->handleMessages(*stored);
      }
      dispatch::drain();
      seen.posts = posts.count(KLTDidReceiveMessageNotification);
      sub.dispose();
      return seen;
    };
    const auto expected = receive(oneByOne, false);
    const auto got = receive(batched, true);
    EXPECT_EQ(expected.counts, c.otherCounts);
    EXPECT_EQ(got.counts, expected.counts);
    EXPECT_EQ(expected.posts, 1u);
    EXPECT_EQ(got.posts, expected.posts);
    for (const auto& clazz : classes) {
      SCOPED_TRACE(clazz);
      auto want = KLTReadEntity::findByUserId(oneByOne, clazz), have = KLTReadEntity::findByUserId(batched, clazz);
      ASSERT_EQ(have.size(), want.size());
      if (want.empty()) continue;
      EXPECT_EQ(have[0]->unread_message_count(), want[0]->unread_message_count());
      EXPECT_EQ(have[0]->latest_message_content(), want[0]->latest_message_content());
      EXPECT_EQ(have[0]->latest_message_time(), want[0]->latest_message_time());
      EXPECT_EQ(have[0]->latest_receive_message_time(), want[0]->latest_receive_message_time());
    }
  }
  // The cases reached what they name: counted, previewed, and left alone.
  const auto record = [&](const char* clazz) { return KLTReadEntity::findOrInsertByUserId(batched, std::string(clazz)); };
  EXPECT_EQ(record("c1")->unread_message_count(), 4);
  EXPECT_EQ(record("c1")->latest_message_time(), 5500.0);
  EXPECT_EQ(record("c1")->latest_message_content().value_or("").find("撤回了m4") != std::string::npos, true);
  EXPECT_EQ(record("c2")->unread_message_count(), 1);
  EXPECT_EQ(record("c2")->latest_message_time(), 6000.0);
  EXPECT_EQ(record("c3")->unread_message_count(), 2);
}

// Counts worked out on the store's queue for one role are not announced once another role has been chosen: the
// role change counted for the role then current.
TEST_F(MessageManagerTest, BatchedCountsGiveWayToARoleChosenMeanwhile) {
  container->get<KLTClass>()->refreshParentClasses(
      Json{{"students", {{{"oid", "s1"}, {"clazzs", {{{"oid", "p1"}}}}}}}});
  auto p1 = KLTReadEntity::findOrInsertByUserId(std::string(kUser), std::string("p1"));
  p1->updateSync([&] { p1->setUnread_message_count(5); });
  auto manager = container->get<KLTMessageManager>();
  dispatch::drain();
  const Json reply{{"messages", {fixture::Reply::record("message", {{"oid", "m1"}, {"clazz_id", "c1"},
                                                                    {"created_at", 3000}, {"send_user_id", "t9"}})}}};
  std::function<void()> step;
  KPManagedObject::storage()->executeBlock([&] {
    auto stored = KLTMessage::receiveMessages(reply);
    if (stored) step = manager->handleMessagesOnStorageQueue(*stored, std::string(kUser));
  });
  ASSERT_TRUE(step);
  EXPECT_EQ(read()->unread_message_count(), 1);
  signIn(25);
  dispatch::drain();
  EXPECT_EQ(manager->other_unread_message_count(), 1);  // the teacher's c1, counted for the parent
  // The teacher's count worked out in the block (the parent's p1, 5) is older: it is not announced.
  std::vector<std::int64_t> seen;
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  auto sub = manager->didChangeOtherUnreadMessageCount().subscribe([&](std::int64_t v) { seen.push_back(v); });
  step();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(manager->other_unread_message_count(), 1);
  EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), 1u);
  sub.dispose();
}

// Polled replies are stored one at a time: the next is written only after the last one's arrival was announced, so
// that a screen reading the store as it hears of one never waits behind the writing of the next. A reply without
// messages is passed over.
TEST_F(MessageManagerTest, PolledRepliesAreStoredOneAfterTheOthersAnnouncement) {
  auto manager = container->get<KLTMessageManager>();
  const auto reply = [](const char* oid) {
    return Json{{"messages", {fixture::Reply::record("message", {{"oid", oid}, {"clazz_id", "c1"},
                                                                 {"created_at", 3000}, {"send_user_id", "t9"}})}}};
  };
  const auto isStored = [](const char* oid) {
    return KLTMessageEntity::findByUserIdMessageId(std::string(kUser), std::string(oid)) != nullptr;
  };
  std::vector<std::pair<bool, bool>> storedAtEachPost;  // m1, m2 stored when an arrival is announced
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidReceiveMessageNotification,
      [&](const foundation::Notification&) { storedAtEachPost.emplace_back(isStored("m1"), isStored("m2")); });
  manager->receiveMessagesInBackground(reply("m1"));
  manager->receiveMessagesInBackground(Json{{"messages", Json::array()}});
  manager->receiveMessagesInBackground(reply("m2"));
  ASSERT_TRUE(until([&] { return storedAtEachPost.size() == 2; }));
  EXPECT_EQ(storedAtEachPost, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
  EXPECT_EQ(read()->unread_message_count(), 2);
  // Nothing is left waiting: the next reply is stored at once.
  manager->receiveMessagesInBackground(reply("m3"));
  EXPECT_TRUE(until([&] { return storedAtEachPost.size() == 3; }));
  token.reset();
}

TEST_F(MessageManagerTest, TheUsersOwnRevokeIsPreviewedOnlyWhereItWasTheLatest) {
  auto manager = container->get<KLTMessageManager>();
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  stored("a", kUser, 10, 1000);
  auto latest = stored("b", kUser, 10, 3000);
  // The class's latest is the user's own message, sent after the last one received (the polling point).
  auto record = read();
  record->updateSync([&] {
    record->setLatest_message_content(latest->contentDescription());
    record->setLatest_message_time(3000.0);
    record->setLatest_receive_message_time(2000.0);
    record->setUnread_message_count(2);
  });
  // An older message revoked leaves the preview alone.
  manager->handleRevokedMessage(KLTMessage::revokeMessage(std::string("a"), std::string("王芳撤回了一条消息")));
  EXPECT_EQ(read()->latest_message_content(), latest->contentDescription());
  // The latest revoked: the preview is the revoke, at the message's time; the count and the polling point stay,
  // and nothing is announced as received.
  auto revoked = KLTMessage::revokeMessage(std::string("b"), std::string("王芳撤回了一条消息"));
  manager->handleRevokedMessage(revoked);
  manager->handleRevokedMessage(nullptr);
  dispatch::drain();
  EXPECT_EQ(read()->latest_message_content(), revoked->contentDescription());
  EXPECT_EQ(read()->latest_message_content().value_or("").find("内容b"), std::string::npos);
  EXPECT_EQ(read()->latest_message_time(), 3000.0);
  EXPECT_EQ(read()->latest_receive_message_time(), 2000.0);
  EXPECT_EQ(read()->unread_message_count(), 2);
  EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), 0u);
}

TEST_F(MessageManagerTest, OtherRoleUnreadCountFollowsTheRole) {
  container->get<KLTClass>()->refreshParentClasses(
      Json{{"students", {{{"oid", "s1"}, {"clazzs", {{{"oid", "p1"}}, {{"oid", "p2"}}}}}}}});
  auto set = [](const std::string& clazz, std::int64_t n) {
    auto r = KLTReadEntity::findOrInsertByUserId(std::string(kUser), clazz);
    r->updateSync([&] { r->setUnread_message_count(n); });
  };
  set("c1", 4);
  set("p1", 2);
  set("p2", 3);
  auto manager = container->get<KLTMessageManager>();
  dispatch::drain();  // the fixture's sign-in has been announced
  std::vector<std::int64_t> seen;
  auto sub = manager->didChangeOtherUnreadMessageCount().subscribe([&](std::int64_t v) { seen.push_back(v); });
  // Each role change recomputes the other role's count.
  signIn(25);
  dispatch::drain();
  EXPECT_EQ(manager->other_unread_message_count(), 4);
  EXPECT_EQ(manager->unreadMessageCountCurrentType(), 5);
  signIn(75);
  dispatch::drain();
  EXPECT_EQ(manager->other_unread_message_count(), 5);
  EXPECT_EQ(manager->unreadMessageCountCurrentType(), 4);
  signIn(0);
  dispatch::drain();
  EXPECT_EQ(manager->unreadMessageCountCurrentType(), 0);
  EXPECT_EQ(manager->unreadMessageCountOtherType(), 0);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5, 0}));
  sub.dispose();
}

TEST_F(MessageManagerTest, PushCustomMessagesTakeTheSameRoadWithoutVersionOrSound) {
  auto manager = container->get<KLTMessageManager>();
  std::vector<KLTSystemNotice::Announcement> seen;
  auto sub = container->get<KLTSystemNotice>()->didReceiveSystemNotice().subscribe(
      [&](const KLTSystemNotice::Announcement& a) { seen.push_back(a); });
  for (const std::string& bad : {std::string(), std::string("not json"), std::string("[3001]"),
                                 Json{{"n_type", 4000}, {"oid", "x"}}.dump()}) {
    manager->handlePushMsg(bad);
  }
  manager->handlePushMsg(std::nullopt);
  settle();
  EXPECT_EQ(requestCountBesidesFeedback(), 0u);
  EXPECT_TRUE(seen.empty());

  manager->handlePushMsg(Json{{"n_type", 2011}, {"oid", "n7"}, {"n_text", "拒绝"}}.dump());
  manager->handlePushMsg(classMessageEvent("").dump());
  ASSERT_TRUE(until([&] { return seen.size() == 1 && read()->unread_message_count() == 1; }));
  EXPECT_EQ(seen[0].first.at(0)->oid(), "n7");
  EXPECT_EQ(requestsTo(show), 1u);
  EXPECT_EQ(device::SystemSound::recorder().count("play"), 0u);
  sub.dispose();
}

TEST_F(MessageManagerTest, DidReceiveNoticeIsPostedAtMostOnceInTwoSeconds) {
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  const std::vector<std::pair<std::chrono::milliseconds, std::size_t>> steps = {
      {0ms, 1}, {1000ms, 1}, {1500ms, 2}, {2000ms, 2}, {2001ms, 3}};
  for (const auto& [wait, expected] : steps) {
    dispatch::VirtualTime::advance(wait);
    KLTNotificationManager::noticeDidReceiveMessage();
    dispatch::drain();
    EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), expected) << wait.count();
  }
}

}  // namespace receiverstest
