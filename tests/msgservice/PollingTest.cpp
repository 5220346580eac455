// Looping services and the three polling loops: named loops on their own queues, the timer service's counter,
// and polling of messages, notices and comments only while the app is active and the user acts in a role.
#include <fstream>
#include <iterator>

#include "BackgroundFixture.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/device/Application.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTReadEntity.h"

namespace pollingtest {

using namespace bgtest;

TEST_F(BackgroundTest, LoopsAreNamedPerServiceAndReplacedByName) {
  auto a = container->get<KLTMessageLoopingService>();
  auto b = container->get<KLTCommentLoopingService>();
  // Atomic, because the loops run their tasks on their own queues while the test reads the
  // counters.
  std::atomic<int> first{0}, second{0}, other{0};
  a->addLoopingWithName("tick", 10, [&] { ++first; });
  b->addLoopingWithName("tick", 10, [&] { ++other; });
  // No time passes; this lets the work already due run, since a loop's first run comes at once and
  // not after its interval.
  dispatch::VirtualTime::advance(0ms);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(other, 1);
  // The same name in the same service: the old task stops, the new one runs at once.
  a->addLoopingWithName("tick", 10, [&] { ++second; });
  // The replacement runs at 0, 10 and 20 s, which makes three. The other service's loop ran once
  // before and again at 10 and 20 s, also three.
  dispatch::VirtualTime::advance(25s);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(other, 3);
  a->removeLooping("tick");
  EXPECT_FALSE(a->isLoopingWithName("tick"));
  EXPECT_TRUE(b->isLoopingWithName("tick"));
}

// Single messages' comment loops are no longer started; the older operations only stop loops by message id.
TEST_F(BackgroundTest, OlderCommentLoopsOfSingleMessagesStartNothing) {
  auto comments = container->get<KLTCommentLoopingService>();
  auto manager = container->get<KLTMessageManager>();
  comments->addLoopingWithName("m1", 60, [] {});  // a loop that happens to bear a message's id
  auto m1 = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}});
  auto m2 = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m2"}});
  // A null entry in the list must be tolerated. The call leaves the running "m1" loop alone and
  // starts none for "m2".
  comments->addCommentAtMessagesLooping({m1, m2, nullptr});
  EXPECT_TRUE(comments->loopingMessageIds().empty());
  EXPECT_FALSE(comments->isLoopingWithName("m2"));
  EXPECT_TRUE(comments->isLoopingWithName("m1"));
  // Removal goes by loop name alone, so it stops the loop added above although no comment
  // operation started it.
  comments->removeCommentAtMessageLooping("m1");
  EXPECT_FALSE(comments->isLoopingWithName("m1"));
  comments->removeCommentAllAtMessageLooping();

  // The setter keeps nothing: the handler reads back as empty.
  manager->setMsgDidReceive([] {});
  EXPECT_FALSE(manager->msgDidReceive());
}

TEST_F(BackgroundTest, TimerServiceCountsOnTheMainQueueAndStopsAtZero) {
  auto timer = container->get<KLTTimerService>();
  std::vector<std::int64_t> seen;
  auto sub = timer->timesChanges().subscribe([&](std::int64_t v) {
    EXPECT_TRUE(dispatch::isMainThread());
    seen.push_back(v);
  });
  // Ticks come at 0, 1 and 2 s, so two seconds count to three.
  timer->addLoopingWithName("KLTLoginController", 1.0);
  dispatch::VirtualTime::advance(2s);
  EXPECT_EQ(timer->times(), 3);
  timer->removeLooping("KLTLoginController");
  dispatch::VirtualTime::advance(3s);
  EXPECT_EQ(timer->times(), 0);
  // The first 0 is the current value, handed over on subscribing; the last comes from removing the
  // loop, which resets the counter. The three seconds after that add nothing.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3, 0}));
  sub.dispose();
}

// Every test starts with the three paths answering empty lists and with classes stored for both
// roles. Signing in decides which classes are polled, so a test that needs other replies or read
// records sets them up before signIn.
class PollingTest : public BackgroundTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, since the paths, the routes and the class lists below rely on
    // its server and container.
    BackgroundTest::SetUp();
    messages = pathOf("get_clazz_messages", "KLTMessageService");
    notices = pathOf("get_system_notices", "KLTSystemNoticeService");
    comments = pathOf("get_user_comments", "KLTMsgCommentService");
    server.route("GET", messages, fixture::Reply::json({{"messages", Json::array()}}));
    server.route("GET", notices, fixture::Reply::json({{"system_notices", Json::array()}}));
    server.route("GET", comments, fixture::Reply::json({{"comments", Json::array()}}));
    // A parent with children in three classes (one shared) and a teacher class.
    container->get<KLTClass>()->refreshParentClasses(Json{
        {"students",
         {{{"oid", "s1"}, {"name", "小明"}, {"clazzs", {{{"oid", "c1"}}, {{"oid", "c2"}}}}},
          {{"oid", "s2"}, {"name", "小红"}, {"clazzs", {{{"oid", "c2"}}, {{"oid", "c3"}}}}}}}});
    container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", {{{"oid", "t1"}}}}});
    manager = container->get<KLTLoopingManager>();
  }
  void TearDown() override {
    // The loops are stopped while the base fixture still stands, so no poll starts during its
    // teardown.
    manager->stopLooping();
    BackgroundTest::TearDown();
  }
  void becomeActive() {
    foundation::NotificationCenter::defaultCenter().post(device::kApplicationDidBecomeActiveNotification);
  }
  void resignActive() {
    foundation::NotificationCenter::defaultCenter().post(device::kApplicationWillResignActiveNotification);
  }
  std::vector<std::string> clazzIdsAsked(const std::string& path) {
    std::vector<std::string> ids;
    // One entry is kept per request, so a class asked twice appears twice. A request without the
    // parameter shows as "?" and not as a silent gap.
    for (const auto& r : requestsOf(path)) ids.push_back(r.queryItem("clazz_ids").value_or("?"));
    // Sorted as text, because the order of arrival is not what the tests compare. Expected lists
    // must be in the same order, with "t10" before "t2".
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Request paths, not replies: they serve both to set a route and to count what reached it.
  std::string messages, notices, comments;
  std::shared_ptr<KLTLoopingManager> manager;
};

TEST_F(PollingTest, ActiveParentPollsEachClassThenEveryIntervalAndStopsOnResign) {
  // Signing in with a role starts the polls.
  signIn(25);
  settle();
  // Both children are in c2, yet it is asked once.
  EXPECT_EQ(clazzIdsAsked(messages), (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(requestsTo(notices), 1u);
  EXPECT_EQ(clazzIdsAsked(comments), (std::vector<std::string>{"c1", "c2", "c3"}));

  // The comment interval is 60 s, so three classes have now been asked twice. Messages run at 600
  // s and stay at three until the next step completes 60 + 540 s.
  dispatch::VirtualTime::advance(60s);
  settle();
  EXPECT_EQ(requestsTo(comments), 6u);
  EXPECT_EQ(requestsTo(messages), 3u);
  dispatch::VirtualTime::advance(540s);
  settle();
  EXPECT_EQ(requestsTo(messages), 6u);
  EXPECT_EQ(requestsTo(notices), 2u);

  resignActive();
  server.clearRequests();
  // Two full message intervals and twenty comment intervals, enough to expose a loop that outlived
  // the resign.
  dispatch::VirtualTime::advance(1200s);
  settle();
  EXPECT_EQ(requestCountBesidesFeedback(), 0u);

  // Back in the foreground: messages and notices at once.
  becomeActive();
  settle();
  EXPECT_EQ(requestsTo(messages), 3u);
  EXPECT_EQ(requestsTo(notices), 1u);
}

TEST_F(PollingTest, NoRoleNothingPolledAndARoleSwitchPollsTheOtherClasses) {
  signIn(0);
  becomeActive();
  settle();
  // The app is active and a whole message interval passes, so the lack of a role alone keeps the
  // polls silent.
  dispatch::VirtualTime::advance(600s);
  settle();
  EXPECT_EQ(requestCountBesidesFeedback(), 0u);

  // Choosing the teacher role polls the teacher's classes.
  signIn(75);
  settle();
  EXPECT_EQ(clazzIdsAsked(messages), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(requestsOf(messages).at(0).queryItem("user_type"), "75");
}

TEST_F(PollingTest, BeginTimesComeFromTheReadRecordsAndAForcedFetchKeepsTheTimer) {
  auto read = KLTReadEntity::findOrInsertByUserId(kUser, std::string("t1"));
  ASSERT_TRUE(read);
  // The record is filled before signing in, because the first poll reads its begin times from it.
  read->updateSync([&] {
    read->setLatest_receive_message_time(1'700'000'000'000.0);
    read->setLatest_comment_time(1'700'000'500.0);
  });
  signIn(75);
  settle();
  ASSERT_EQ(requestsTo(messages), 1u);
  // The message time is stored in milliseconds and sent as it is. The comment time is stored in
  // seconds and multiplied by 1000: 1,700,000,500 becomes 1700000500000.
  EXPECT_EQ(requestsOf(messages).at(0).queryItem("begin_message_time"), "1700000000000");
  EXPECT_EQ(requestsOf(comments).at(0).queryItem("begin_comment_time"), "1700000500000");

  dispatch::VirtualTime::advance(300s);
  // The forced fetch comes halfway through the interval. Had it restarted the timer, the next run
  // would fall at 900 s and the count below would still be 2.
  manager->startLoopingMessageForce(true);
  settle();
  EXPECT_EQ(requestsTo(messages), 2u);
  dispatch::VirtualTime::advance(300s);
  settle();
  EXPECT_EQ(requestsTo(messages), 3u);  // the 600 s tick did not move
}

TEST_F(PollingTest, PolledMessagesAreStoredCountedAndCommentsByOthersKept) {
  server.route("GET", messages,
               fixture::Reply::json({{"messages",
                                      {{{"oid", "m1"}, {"clazz_id", "t1"}, {"content", "明天春游"},
                                        {"created_at", 1'767'225'000'000}, {"send_user_id", "other"},
                                        {"send_user_name", "周建国"}, {"confirm_status", 0},
                                        {"message_show_type", 10}}}}}));
  const auto comment = [](const char* oid, const std::string& from, std::int64_t at) {
    return Json{{"oid", oid}, {"message_id", "m1"}, {"content", "收到"}, {"created_at", at},
                {"from_user_id", from}, {"from_user_name", "家长"}};
  };
  // Newest first, as the stored order checked below relies on it. The middle one is by the
  // signed-in user and must not count as unread.
  server.route("GET", comments,
               fixture::Reply::json({{"comments",
                                      {comment("k3", "p1", 1'767'225'300'000), comment("k2", kUser, 1'767'225'200'000),
                                       comment("k1", "p2", 1'767'225'100'000)}}}));
  auto read = KLTReadEntity::findOrInsertByUserId(kUser, std::string("t1"));
  read->updateSync([&] { read->setUnread_comments(Json::array({Json{{"oid", "old"}}})); });
  // The counter has to listen before signing in, since the first poll already brings the message.
  NotificationCounter posts({KLTDidReceiveMessageNotification});
  signIn(75);
  // k3 and k1 join the "old" one that was there before; the user's own k2 is left out.
  ASSERT_TRUE(until([&] { return read->unread_comment_count() == 3; }));
  ASSERT_TRUE(until([&] { return read->unread_message_count() == 1; }));
  EXPECT_EQ(read->latest_message_content().value_or("").find("明天春游") != std::string::npos, true);
  std::vector<std::string> ids;
  const auto unread = read->unread_comments();
  ASSERT_TRUE(unread);
  for (const auto& c : *unread) ids.push_back(c["oid"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"k3", "k1", "old"}));
  // The reply's newest time, 1,767,225,300,000 ms, is kept in seconds.
  EXPECT_EQ(read->latest_comment_time(), 1'767'225'300.0);
  EXPECT_EQ(posts.count(KLTDidReceiveMessageNotification), 1u);
}

TEST_F(PollingTest, APollReplyPastTheServersBoundIsABadReplyAndStoresNothing) {
  // A poll asks for what is new since the class's last message: the server answers at most 200 of them.
  const auto messagesOf = [](int count) {
    Json list = Json::array();
    // Times fall by one second per index, so m0 is the newest and supplies the latest content
    // checked at the end.
    for (int i = 0; i < count; ++i)
      list.push_back({{"oid", "m" + std::to_string(i)}, {"clazz_id", "t1"}, {"content", "通知 " + std::to_string(i)},
                      {"created_at", 1'767'225'000'000 - i * 1000}, {"send_user_id", "other"},
                      {"send_user_name", "周建国"}, {"confirm_status", 0}, {"message_show_type", 10}});
    return list;
  };
  const auto stored = [] {
    return KLTMessageEntity::fetchByPredicate(objectstore::Predicate::equal("user_id", Json(kUser))).size();
  };
  struct Case {
    int count;
    std::size_t stored;
    // The oversized reply must go first: it leaves the store empty, so the 200 counted afterwards
    // all come from the second reply. The two cases sit on either side of the bound.
    std::int64_t unread;
  } cases[] = {{201, 0, 0}, {200, 200, 200}};
  auto read = KLTReadEntity::findOrInsertByUserId(kUser, std::string("t1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    server.route("GET", messages, fixture::Reply::json({{"messages", messagesOf(c.count)}}));
    server.clearRequests();
    // Signing in starts the first poll; the second case forces one instead of waiting out the
    // interval.
    if (c.count == cases[0].count) signIn(75);
    else manager->startLoopingMessageForce(true);
    settle();
    dispatch::drain();  // the reply decoded, its messages stored and counted, as far as any of it goes
    ASSERT_EQ(requestsTo(messages), 1u);
    EXPECT_EQ(stored(), c.stored);
    EXPECT_EQ(read->unread_message_count().value_or(0), c.unread);
  }
  EXPECT_EQ(read->latest_message_content().value_or("").find("通知 0") != std::string::npos, true);
}

TEST_F(PollingTest, AnHourOfPollsThatHearNothingNewCommitsNothing) {
  // A teacher of two classes, polled with what a server answers when nothing happens: no new messages or comments,
  // and the same notices (one waiting, one dealt with) each time.
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", {{{"oid", "t1"}}, {{"oid", "t2"}}}}});
  auto notice = [](const char* oid, std::int64_t type, int dealt) {
    return fixture::Reply::record("system_notice", {{"oid", oid},
                                                    {"n_type", type},
                                                    {"n_text", "通知"},
                                                    {"n_utype", 0},
                                                    {"created_at", 1'767'225'000'000},
                                                    {"is_deal", dealt}});
  };
  server.route("GET", notices, fixture::Reply::json({{"system_notices", {notice("n1", 2010, 0), notice("n2", 2010, 1)}}}));
  signIn(75);
  settle();
  // The first polls may store notices and set records, so a second round runs before the baseline
  // is taken. Two classes polled twice make the four message requests required below.
  dispatch::VirtualTime::advance(600s);
  settle();
  ASSERT_GE(requestsTo(messages), 4u);
  ASSERT_GE(requestsTo(notices), 2u);
  const auto storage = KPHelper::storage();
  ASSERT_TRUE(storage && storage->databasePath());
  // The store's bytes: the database and its journal.
  const auto bytes = [&] {
    std::string all;
    // With a write-ahead log, a commit can reach the "-wal" file while the database file stays the
    // same, so both are read. The separator marks where one ends.
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(*storage->databasePath() + suffix, std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
    }
    return all;
  };
  const auto saves = storage->saveCount();
  const std::string before = bytes();
  server.clearRequests();
  // Time moves a minute at a step, and the replies are settled each time, so the polls follow one
  // another as they would in use.
  for (int minute = 0; minute < 60; ++minute) {
    dispatch::VirtualTime::advance(60s);
    settle();
  }
  // In an hour, two classes are asked for messages every 600 s (2 × 6) and for comments every 60 s
  // (2 × 60); notices go once per 600 s.
  EXPECT_EQ(requestsTo(messages), 12u);
  EXPECT_EQ(requestsTo(comments), 120u);
  EXPECT_EQ(requestsTo(notices), 6u);
  EXPECT_EQ(storage->saveCount(), saves);
  // The bytes also catch a write that the save counter does not count. A plain comparison is used
  // so that a failure does not print whole databases.
  EXPECT_TRUE(bytes() == before) << "the store was written";
}

TEST_F(PollingTest, ACommentTimeOfAnotherKindLeavesTheStoredOne) {
  auto read = KLTReadEntity::findOrInsertByUserId(kUser, std::string("t1"));
  read->updateSync([&] { read->setLatest_comment_time(1'767'225'000.0); });
  auto service = container->get<KLTCommentLoopingService>();
  // Text, text that merely starts with digits, a boolean, a negative number and null: none may
  // replace the stored time.
  for (const Json& at : {Json("abc"), Json("12ab"), Json(true), Json(-5), Json(nullptr)}) {
    SCOPED_TRACE(at.dump());
    service->updateUnreadEntity(read, Json{{"comments", Json::array({Json{{"oid", "k9"}, {"created_at", at},
                                                                           {"from_user_id", "p1"}}})}});
    dispatch::drain();
    EXPECT_EQ(read->latest_comment_time(), 1'767'225'000.0);
  }
  // All five calls bring a comment with the same id k9, and each adds one, so entries are not
  // merged by id here.
  EXPECT_EQ(read->unread_comment_count(), 5) << "the comments themselves are kept";
}

TEST_F(PollingTest, ALongClassListIsPolledAFewAtATimeEachClassOnceAndAResignDropsWhatWaits) {
  signIn(75);
  settle();
  // The teacher's list grows to 40 classes; the server fails two classes' comment requests.
  Json list = Json::array();
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    list.push_back({{"oid", "t" + std::to_string(i)}});
    all.push_back("t" + std::to_string(i));
  }
  std::sort(all.begin(), all.end());
  container->get<KLTClass>()->refreshTeacherClasses(Json{{"clazzs", list}});
  server.route("GET", comments, [](const fixture::RecordedRequest& request) {
    const auto id = request.queryItem("clazz_ids").value_or("");
    // A failed request has to free its place in the queue like an answered one, and its class is
    // not asked again within the period.
    if (id == "t3" || id == "t17") return fixture::Reply::json({{"error", "服务器繁忙"}}, 500);
    return fixture::Reply::json({{"comments", Json::array()}});
  });
  server.clearRequests();
  net::resetMostRequestsInFlight();
  // The forced message poll and the comment run due after 60 s put 80 requests in the queue, so
  // the bound of 8 is tested across both kinds.
  manager->startLoopingMessageForce(true);
  dispatch::VirtualTime::advance(60s);
  // At most 100 steps of 50 ms make 5 s, well short of the next comment run, which would ask the
  // classes a second time.
  for (int step = 0; step < 100 && (requestsTo(comments) < 40 || requestsTo(messages) < 40); ++step) {
    settle();
    dispatch::VirtualTime::advance(50ms);
  }
  settle();
  EXPECT_LE(net::mostRequestsInFlight(), 8);
  EXPECT_EQ(clazzIdsAsked(comments), all);
  EXPECT_EQ(clazzIdsAsked(messages), all);

  // The next period's replies are kept back: the first eight take every place, and the app resigns active. Those
  // end as they would, and the rest are never asked.
  server.route("GET", comments, fixture::Reply::json({{"comments", Json::array()}}).held());
  server.clearRequests();
  auto pollQueue = container->get<KLTPollQueue>();
  dispatch::VirtualTime::advance(60s);
  // The resign must come once all eight places are taken; earlier, fewer requests would be out and
  // the final count would differ.
  ASSERT_TRUE(until([&] { return pollQueue->counts().inFlight == 8; }));
  resignActive();
  // Later requests would now be answered at once, so a waiting class that was wrongly still asked
  // would show up in the count.
  server.route("GET", comments, fixture::Reply::json({{"comments", Json::array()}}));
  server.releaseHeld();
  settle();
  dispatch::VirtualTime::advance(600s);
  settle();
  EXPECT_EQ(requestsTo(comments), 8u);
  EXPECT_EQ(requestsTo(messages), 0u);
  EXPECT_EQ(pollQueue->counts().waiting, 0u);
}

TEST_F(PollingTest, AfterAReloadReplacedTheClassListTheNextPollAsksForTheNewListsClassesOnly) {
  signIn(75);
  settle();
  const auto classes = [](const std::vector<std::string>& ids) {
    Json list = Json::array();
    for (const auto& id : ids) list.push_back({{"oid", id}});
    return Json{{"clazzs", list}};
  };
  std::vector<std::string> before, after;
  for (int i = 0; i < 40; ++i) before.push_back("t" + std::to_string(i));
  for (int i = 35; i < 40; ++i) after.push_back("t" + std::to_string(i));
  for (int i = 0; i < 10; ++i) after.push_back("u" + std::to_string(i));
  container->get<KLTClass>()->refreshTeacherClasses(classes(before));
  // The comment poll's replies are kept back: its first eight take every place and the rest of the 40 wait.
  server.route("GET", comments, fixture::Reply::json({{"comments", Json::array()}}).held());
  auto pollQueue = container->get<KLTPollQueue>();
  settle();
  server.clearRequests();
  dispatch::VirtualTime::advance(60s);
  // 40 classes less the 8 under way leave 32 waiting.
  ASSERT_TRUE(until([&] { return pollQueue->counts().inFlight == 8 && pollQueue->counts().waiting == 32; }));

  // A reload replaces the list: five classes stay, ten are new. The next comment poll runs with that list.
  container->get<KLTClass>()->refreshTeacherClasses(classes(after));
  dispatch::VirtualTime::advance(60s);
  // The new list drops 27 of the 32 and keeps t35 to t39; with u0 to u9 that makes 15 waiting. The
  // held replies are let go after this change, so no freed place goes to a class that has left the
  // list.
  ASSERT_TRUE(until([&] { return pollQueue->counts().waiting != 32; }));
  // The route changes before the release, because each freed place sends another request, and that
  // one must be answered and not held.
  server.route("GET", comments, fixture::Reply::json({{"comments", Json::array()}}));
  server.releaseHeld();
  dispatch::VirtualTime::advance(30s);  // short of the next run
  ASSERT_TRUE(until([&] { return pollQueue->counts().waiting == 0 && pollQueue->counts().inFlight == 0; }));
  settle();
  // The eight under way when the list changed, then the new list's classes; none of the 27 it no longer has.
  for (int i = 0; i < 8; ++i) after.push_back("t" + std::to_string(i));
  std::sort(after.begin(), after.end());
  EXPECT_EQ(clazzIdsAsked(comments), after);
}

}  // namespace pollingtest
