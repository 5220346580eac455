// The feedback records and the unread count: the greeting by entry point, replies stored in place, the paging
// points that skip greetings, and the count of unread operator messages at each role change.
#include "account/KLTFeedback.h"
#include "account/KLTFeedbackManager.h"
#include "platform/foundation/Clock.h"
#include "tests/account/AccountFixture.h"

namespace accounttest {
namespace feedbackstoretest {


// SetUp signs nobody in, since a sign-in sets off the recount and the fetch that some tests
// observe. The tests call KLTFeedback on the records directly and go to the manager for the count
// and its announcements.
class FeedbackStoreTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    manager = container->get<KLTFeedbackManager>();
  }
  void TearDown() override {
    manager.reset();
    AccountTest::TearDown();
  }
  // Signs in as another user through the server (a role change); the feedback fetch that follows is scripted by
  // the caller.
  void signInAs(const std::string& oid, const std::string& phone) {
    answer("verifyAccount",
           Json{{"phone", phone}, {"oid", oid}, {"session_id", "S-" + oid}, {"user_type", 25}, {"user_status", 1}});
    server.route("*", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::minimalFor("api_v2_config_after_login_config"));
    // Waits for the login alone. The get_feedbacks request comes after it, so the caller has to
    // wait for that itself.
    auto outcome = rx::waitFor(me->verifyLogin(phone, std::string("1234"), std::string("v"), std::string("e")));
    ASSERT_TRUE(outcome.completed);
  }
  // Has no read field, so a record made from it starts out unread and counts.
  static Json operatorMessage(const std::string& oid, std::int64_t at) {
    return {{"oid", oid}, {"content", "回复" + oid}, {"created_at", at}, {"is_user_send", false},
            {"system_user_name", "小李"}};
  }
  static void storeFor(const std::string& userId, const Json& values) {
    auto record = KLTFeedbackEntity::insertWithParam(values);
    // insertWithParam() is given no owner, so the user is written afterwards, inside updateSync().
    // This lets records exist for a user who has not signed in yet.
    record->updateSync([&] { record->setValueForKey("user_id", Json(userId)); });
  }

  std::shared_ptr<KLTFeedbackManager> manager;
};

TEST_F(FeedbackStoreTest, TheGreetingFollowsTheEntryPoint) {
  signIn();
  const auto text = [](const char* key) { return foundation::Bundle::main().localizedString(key); };
  // A given defaultContent wins over the entry point, as "你好" does for 20; an empty one counts as
  // none. Without it 20, 40 and 10 each have their own text, and 30 has none, so no record is
  // made.
  struct Case {
    std::int64_t from;
    std::optional<std::string> defaultContent;
    std::optional<std::string> stored;
  } cases[] = {
      {20, std::nullopt, text("TEXT_MINE_FEEDBACK_DEFAULT")},
      {20, std::string(), text("TEXT_MINE_FEEDBACK_DEFAULT")},
      {40, std::nullopt, text("TEXT_TOPIC_FEEDBACK_DEFAULT")},
      {10, std::nullopt, text("TEXT_EXERCISE_NO_BOOK")},
      {30, std::nullopt, std::nullopt},
      {30, std::string("这道题答案不对"), std::string("这道题答案不对")},
      {20, std::string("你好"), std::string("你好")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.defaultContent.value_or("(none)"));
    auto record = KLTFeedback::localFeedbackCustomerService(c.from, c.defaultContent);
    if (!c.stored) {
      EXPECT_FALSE(record);
      continue;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->content(), c.stored);
    EXPECT_EQ(record->system_user_name(), "客服");
    EXPECT_FALSE(record->is_user_send());
    EXPECT_TRUE(record->read());
    EXPECT_TRUE(record->local());
    EXPECT_EQ(record->user_id(), "u1");
    // A greeting has no server id; its oid is its creation time written as text, so created_at
    // 1500000000000 gives "1500000000000".
    EXPECT_EQ(record->oid(), std::to_string(*record->created_at()));
  }
  EXPECT_EQ(KLTFeedbackEntity::findByUserId(std::string("u1")).size(), 6u);
  EXPECT_EQ(KLTFeedback::unreadFeedbackCount(), 0) << "greetings are read";
  EXPECT_FALSE(KLTFeedback::latestFeedback()) << "greetings are never paging points";
  EXPECT_FALSE(KLTFeedback::earliestFeedback());
}

TEST_F(FeedbackStoreTest, RepliesAreStoredInPlaceAndPagingSkipsGreetings) {
  signIn();
  // Dated now, far later than the stamps 1000 to 3000 below, so the greeting would be the latest
  // record if paging did not skip it.
  KLTFeedback::localFeedbackCustomerService(20, std::nullopt);
  auto first = KLTFeedback::receiveFeedback(operatorMessage("f1", 1000));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->read());
  EXPECT_FALSE(first->local());
  KLTFeedback::markRead(first);
  // A numeric oid is turned into text, the unknown key does no harm, and the record is read
  // although the reply does not say so.
  auto sent = KLTFeedback::sendFeedback(
      Json{{"oid", 77}, {"content", "谢谢"}, {"created_at", 3000}, {"is_user_send", true}, {"unknown", 1}}, 20);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->oid(), "77");
  EXPECT_TRUE(sent->read());
  EXPECT_TRUE(sent->is_user_send());

  // f1 comes back without a read field, so its mark must survive the update; f2 is new.
  auto stored = KLTFeedback::receiveFeedbacks(
      Json{{"feedbacks", Json::array({Json{{"oid", "f1"}, {"content", "改过的回复"}, {"created_at", 1000}},
                                      operatorMessage("f2", 2000)})}});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0], first) << "the same record, updated in place";
  EXPECT_EQ(first->content(), "改过的回复");
  EXPECT_TRUE(first->read()) << "the read mark stays";
  EXPECT_EQ(KLTFeedback::latestFeedback(), sent);
  EXPECT_EQ(KLTFeedback::earliestFeedback(), first);
  EXPECT_EQ(KLTFeedback::unreadFeedbackCount(), 1) << "only f2: the user's own message never counts";

  // A missing, a null and an empty list all give no value rather than an empty vector.
  for (const Json& reply : {Json::object(), Json{{"feedbacks", nullptr}}, Json{{"feedbacks", Json::array()}}})
    EXPECT_FALSE(KLTFeedback::receiveFeedbacks(reply)) << reply;
}

TEST_F(FeedbackStoreTest, TheCountAtARoleChangeIsTheUnreadOperatorMessages) {
  // The expected count is the stored 2 plus the unread operator messages in the reply: 2 + 3 = 5
  // for the first two cases, where the user's own message adds nothing. The last two add nothing
  // and stay at 2.
  struct Case {
    const char* name;
    fixture::Reply reply;
    std::int64_t after;
  } cases[] = {
      {"three operator replies", fixture::Reply::json(Json{{"feedbacks", Json::array({operatorMessage("x", 5000),
                                                                                       operatorMessage("y", 6000),
                                                                                       operatorMessage("z", 7000)})}}),
       5},
      {"the user's own messages do not count",
       fixture::Reply::json(Json{{"feedbacks", Json::array({operatorMessage("x", 5000), operatorMessage("y", 6000),
                                                             operatorMessage("z", 7000),
                                                             Json{{"oid", "mine"}, {"content", "我的"},
                                                                  {"created_at", 8000}, {"is_user_send", true}}})}}),
       5},
      {"a failed request keeps the recount", fixture::Reply::json(Json{{"error", "服务器忙"}}, 500), 2},
      {"a reply without a list adds nothing", fixture::Reply::json(Json::object()).breaksContract(), 2},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new user per round, p1 to p4, makes each sign-in a role change and keeps the records of
    // earlier rounds, with the same oids x, y and z, out of the count.
    const std::string user = "p" + std::to_string(++n);
    // Two unread operator messages, one read, one of the user's own and a greeting stored from an earlier run.
    storeFor(user, operatorMessage(user + "-a", 1000));
    storeFor(user, operatorMessage(user + "-b", 2000));
    storeFor(user, Json{{"oid", user + "-c"}, {"created_at", 3000}, {"read", true}});
    storeFor(user, Json{{"oid", user + "-d"}, {"created_at", 3500}, {"is_user_send", true}});
    // Newest of the five by date, but local, so the fetch must start from 3500 and not from 9000.
    storeFor(user, Json{{"oid", user + "-g"}, {"created_at", 9000}, {"local", true}, {"read", true}});
    server.route("*", pathOf("get_feedbacks", kFeedbackService), std::move(c.reply.held()));
    std::vector<std::int64_t> seen;
    auto subscription = manager->didChangeUnreadFeedbackCount().subscribe([&](std::int64_t v) { seen.push_back(v); });
    server.clearRequests();

    signInAs(user, "1390000000" + std::to_string(n));
    // While the reply is held the count can come from the stored records alone: a and b are
    // unread, c is read, d is the user's own, g is a greeting.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    EXPECT_EQ(manager->unread_feedback_count(), 2);
    const auto* request = lastRequestTo("get_feedbacks", kFeedbackService);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->queryItem("begin_message_time"), "3500") << "the newest server record, not the greeting";
    EXPECT_FALSE(request->queryItem("end_message_time"));
    server.releaseHeld();
    waitUntil([&] { return !seen.empty() && seen.back() == c.after && requestsTo("get_feedbacks", kFeedbackService); });
    dispatch::drain();
    driver->advance(0);
    EXPECT_EQ(manager->unread_feedback_count(), c.after);
    // seen belongs to this round and is captured by reference, so the subscription must end before
    // it goes out of scope.
    subscription.dispose();
  }
}

TEST_F(FeedbackStoreTest, WithNothingStoredTheFetchStartsNow) {
  server.route("*", pathOf("get_feedbacks", kFeedbackService), fixture::Reply::json(Json{{"feedbacks", Json::array()}}));
  const auto before = foundation::Clock::nowMs();
  signInAs("fresh", "13700000000");
  ASSERT_TRUE(waitUntil([&] { return requestsTo("get_feedbacks", kFeedbackService) == 1; }));
  const auto begin = std::stoll(lastRequestTo("get_feedbacks", kFeedbackService)->queryItem("begin_message_time").value());
  EXPECT_GE(begin, before - 1000);
  EXPECT_LE(begin, foundation::Clock::nowMs() + 1000);
}

TEST_F(FeedbackStoreTest, EveryAssignmentIsAnnouncedAndNothingAtSubscription) {
  std::vector<std::int64_t> seen;
  auto subscription = manager->didChangeUnreadFeedbackCount().subscribe([&](std::int64_t v) { seen.push_back(v); });
  // Runs queued deliveries first, so a value sent at subscription would be seen by the check.
  dispatch::drain();
  EXPECT_TRUE(seen.empty());
  manager->setUnread_feedback_count(3);
  manager->setUnread_feedback_count(3);
  manager->recountUnreadFeedback();
  // The repeated 3 is announced again, and the recount gives 0 because nothing is stored.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 3, 0}));
}

}  // namespace feedbackstoretest
}  // namespace accounttest
